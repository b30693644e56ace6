# What the cross-compiled Linux builds share: clang for the target
# CROSS_TRIPLE, with Debian's cross libraries for it (libstdc++ and the C
# library under /usr/CROSS_TRIPLE, libgcc under /usr/lib/gcc-cross) and its
# cross binutils to link. Debian's cross g++ would serve as well, but its
# packages and gcc-multilib remove each other, and one machine may need
# both; the libraries and binutils conflict with nothing. qemu's user mode
# runs what the build runs (the test discovery, ctest) on this machine. The
# programs are linked as a native build links them, against the shared C
# library, which qemu finds under the same directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${CROSS_TRIPLE})
