# What `cmake --install` and the Debian package put in place: the programs,
# their manual pages and the changelog compressed as Debian keeps them
# (gzip -9n, so that the same sources give the same bytes), the copyright in
# Debian's format, and the exact load recipes for the database import file.
include(GNUInstallDirs)
set(PACKAGE_DOCUMENTATION ${CMAKE_INSTALL_DATADIR}/doc/index-converters)

find_program(GZIP_PROGRAM gzip REQUIRED)
# The changelog's newest entry is the version being built: a new version
# comes with its entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^index-converters \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
set(changelog ${CMAKE_BINARY_DIR}/compressed/changelog)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog}
    COMMAND ${GZIP_PROGRAM} -9nf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(compressed_documents ALL DEPENDS ${changelog}.gz)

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

# The pages name the directory of the load recipes, which only the install
# knows: `cmake --install --prefix` and the Debian package (prefix /usr under
# DESTDIR) each choose their own. So each page is filled in as it is
# installed; build/man holds copies filled in with the configured prefix,
# to be read and checked before installing.
set(RECIPE_DIRECTORY ${CMAKE_INSTALL_DATADIR}/index-converters)
set(INDEX_RECIPES ${CMAKE_INSTALL_FULL_DATADIR}/index-converters)
foreach(page peltarix gondrell)
    set(template ${PROJECT_SOURCE_DIR}/man/${page}.1.in)
    configure_file(${template} ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    install(CODE "
        set(TEMPLATE \"${template}\")
        set(PROJECT_VERSION \"${PROJECT_VERSION}\")
        set(RECIPES \"\${CMAKE_INSTALL_PREFIX}/${RECIPE_DIRECTORY}\")
        set(TARGET \"${CMAKE_BINARY_DIR}/installed/${page}.1\")
        set(GZIP_PROGRAM \"${GZIP_PROGRAM}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake\")
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
             FILES \"${CMAKE_BINARY_DIR}/installed/${page}.1.gz\")")
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz ${CMAKE_BINARY_DIR}/compressed/copyright
        DESTINATION ${PACKAGE_DOCUMENTATION})
install(FILES share/load-sqlite.sql share/load-postgresql.sql
        DESTINATION ${RECIPE_DIRECTORY})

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
