# Prints a DOS program's size and fails when it is over LIMIT bytes.
file(SIZE ${PROGRAM} size)
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${size} bytes (limit ${LIMIT})")
if(size GREATER LIMIT)
    message(FATAL_ERROR "${name} is ${size} bytes, over the limit of ${LIMIT}")
endif()
