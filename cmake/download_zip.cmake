# The downloads' zips, made so that the same files give the same bytes
# (cmake -E tar stores each member's owner and its access and change times).
find_program(ZIP_PROGRAM zip)
if(NOT ZIP_PROGRAM)
    message(FATAL_ERROR "zip not found: install zip")
endif()

# Adds the rule that writes ZIP from the files MEMBERS of DIRECTORY, in that
# order, after the targets or files in DEPENDS.
function(add_download_zip zip directory members depends)
    string(REPLACE ";" "$<SEMICOLON>" members "${members}")
    add_custom_command(OUTPUT ${zip}
        COMMAND ${CMAKE_COMMAND} -DZIP_PROGRAM=${ZIP_PROGRAM} -DZIP=${zip}
                -DDIRECTORY=${directory} "-DMEMBERS=${members}"
                -P ${PROJECT_SOURCE_DIR}/cmake/write_zip.cmake
        DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/write_zip.cmake
        VERBATIM)
endfunction()
