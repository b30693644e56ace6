# What `cmake --install` and the Debian package put in place: the programs
# (gondrell-load when it was built), their manual pages and the changelog
# compressed as Debian keeps them (gzip -9n, so that the same sources give the
# same bytes), and the copyright in Debian's format.
include(GNUInstallDirs)
set(PACKAGE_DOCUMENTATION ${CMAKE_INSTALL_DATADIR}/doc/index-converters)

find_program(GZIP_PROGRAM gzip REQUIRED)
# The changelog's newest entry is the version being built: a new version
# comes with its entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^index-converters \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
set(INSTALLED_PROGRAMS peltarix gondrell)
if(TARGET gondrell-load)
    list(APPEND INSTALLED_PROGRAMS gondrell-load)
endif()

# build/man holds each page filled in, to be read and checked before
# installing; build/compressed the files as they are installed.
set(changelog ${CMAKE_BINARY_DIR}/compressed/changelog)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog}
    COMMAND ${GZIP_PROGRAM} -9nf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
set(compressed_pages)
foreach(program ${INSTALLED_PROGRAMS})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(compressed ${CMAKE_BINARY_DIR}/compressed/${program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
    add_custom_command(OUTPUT ${compressed}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${page} ${compressed}
        COMMAND ${GZIP_PROGRAM} -9nf ${compressed}
        DEPENDS ${page}
        VERBATIM)
    list(APPEND compressed_pages ${compressed}.gz)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${changelog}.gz ${compressed_pages})

# The licence's paragraphs as the copyright file's License field continues:
# each line indented by a space, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission" grant)
string(SUBSTRING "${license}" ${grant} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " LICENSE_PARAGRAPHS " ${license}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/compressed/copyright @ONLY)

install(TARGETS ${INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz ${CMAKE_BINARY_DIR}/compressed/copyright
        DESTINATION ${PACKAGE_DOCUMENTATION})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME index-converters)
set(CPACK_PACKAGE_CONTACT "index converters maintainers <maintainers@index-converters.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a source index into a catalogue index or a database file and load it")
set(CPACK_PACKAGE_DESCRIPTION
    "peltarix and gondrell read the plain-text source index of a software\n\
collection, in DOS text, and write it as a catalogue index of eight fields\n\
a line or as a database import file of four quoted fields a line.\n\
gondrell-load loads the database import file into SQLite or PostgreSQL in\n\
one transaction, every field exactly as written, decoded from its DOS code\n\
page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
