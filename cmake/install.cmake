# What `cmake --install` and the Debian package put in place: the programs,
# their manual pages and the changelog compressed as Debian keeps them
# (gzip -9n, so that the same sources give the same bytes), the copyright in
# Debian's format, and the exact load recipes for the database import file.
include(GNUInstallDirs)
set(PACKAGE_DOCUMENTATION ${CMAKE_INSTALL_DATADIR}/doc/index-converters)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(COMPRESSED_DOCUMENTS)
foreach(source man/peltarix.1 man/gondrell.1 packaging/changelog)
    get_filename_component(name ${source} NAME)
    set(copy ${CMAKE_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
        COMMAND ${GZIP_PROGRAM} -9nf ${copy}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        VERBATIM)
    list(APPEND COMPRESSED_DOCUMENTS ${copy}.gz)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${COMPRESSED_DOCUMENTS})

# The licence's paragraphs as the copyright file's License field continues:
# each line indented by a space, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission" grant)
string(SUBSTRING "${license}" ${grant} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " LICENSE_PARAGRAPHS " ${license}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/compressed/copyright @ONLY)

install(TARGETS peltarix gondrell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/compressed/peltarix.1.gz ${CMAKE_BINARY_DIR}/compressed/gondrell.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz ${CMAKE_BINARY_DIR}/compressed/copyright
        DESTINATION ${PACKAGE_DOCUMENTATION})
install(FILES share/load-sqlite.sql share/load-postgresql.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/index-converters)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME index-converters)
set(CPACK_PACKAGE_CONTACT "index converters maintainers <maintainers@index-converters.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a source index into a catalogue index or a database file")
set(CPACK_PACKAGE_DESCRIPTION
    "peltarix and gondrell read the plain-text source index of a software\n\
collection, in DOS text, and write it as a catalogue index of eight fields\n\
a line or as a database import file of four quoted fields a line. Recipes\n\
for loading the database file exactly into SQLite and PostgreSQL are\n\
included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# What the load recipes run beside the database shell.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mawk, sqlite3, postgresql-client")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
