# Writes the manual page TEMPLATE, with PROJECT_VERSION and the directory of
# the load recipes filled in as RECIPES, to TARGET.gz, compressed as Debian
# keeps pages (gzip -9n, so that the same sources give the same bytes).
set(INDEX_RECIPES ${RECIPES})
configure_file(${TEMPLATE} ${TARGET} @ONLY)
execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${TARGET} COMMAND_ERROR_IS_FATAL ANY)
