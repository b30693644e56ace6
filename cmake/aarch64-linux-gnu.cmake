# Cross-compiles the Linux programs for 64-bit ARM, whose plain char is
# unsigned, with clang and Debian's arm64 cross libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
