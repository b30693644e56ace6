# Cross-compiles the Linux programs for s390x, a big-endian processor, with
# clang and Debian's s390x cross libraries.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
