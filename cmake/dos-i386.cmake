# Builds the real-mode DOS programs PELTARIX.COM and GONDRELL.COM with clang
# and lld: 16-bit code for a 386 or later, linked into a tiny-model .COM by
# dos/com.ld, with the start-up and library functions of dos/.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(INDEX_HOST dos)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "")
# No C library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# clang 14 miscompiles structures returned through a hidden pointer at -O0
# with -m16; every build of these programs is optimised.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-pic -fno-stack-protector -fno-threadsafe-statics \
-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-nostdlib -static -fuse-ld=lld -Wl,--gc-sections -Wl,--oformat=binary \
-Wl,-T,${CMAKE_CURRENT_LIST_DIR}/../dos/com.ld")
