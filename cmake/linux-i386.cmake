# Builds the programs and the tests as 32-bit Linux code for a 386, with the
# DOS build's compiler, scans and string functions: the line path that DOS
# runs, where callgrind can count it and GoogleTest can test it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i386-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT -march=i386)
set(INDEX_DOS_STRING_FUNCTIONS ON)
