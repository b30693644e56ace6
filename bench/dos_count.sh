#!/usr/bin/env bash
# Counts the instructions a line of the line path that DOS runs, by part of
# the path as bench/profile.sh does, on the same 3 MB source: the DOS
# build's sources, compiler, flags, scans and string functions, built as
# 32-bit Linux code with the posix host file (cmake/linux-i386.cmake), which
# is what the DOS programs run with size prefixes. Both outputs are checked
# against the x86-64 build's bytes.
#   bench/dos_count.sh
# A call of a string function counts in the part it is called from. Then the
# clocks a line on a 386DX and a 486DX (bench/dos_clocks), by part and by
# instruction.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/callgrind_parts.sh
build_profile_tree

# The DOS build's code generation flags but -m16 and the sections, which
# only place code; DWARF 4, which valgrind reads.
build=build-dos-count
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS_MINSIZEREL=-Os -DCMAKE_CXX_FLAGS="-march=i386 -gdwarf-4 -fno-pie \
-fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
-fno-threadsafe-statics" -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DINDEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

make_counted_source
CALLED_WHOLE='^(memchr|strlen|memcpy|memmove|memset|memcmp)$'
profile_by_part "$build"
for program in peltarix gondrell; do
    "$PROFILE_TREE/$program" "$work/source.txt" "$work/$program.expected" >/dev/null
    cmp "$work/$program.expected" "$work/$program.out" ||
        { echo "$program's output on the DOS path differs from the x86-64 build's" >&2; exit 1; }
done

# The clocks a line on a 386DX and a 486DX, by the processors' tables
# (bench/dos_clocks), from the same profiles.
for program in peltarix gondrell; do
    binary=$(realpath "$build/$program")
    objdump -d "$binary" >"$work/$program.objdump"
    echo
    echo "$program:"
    echo
    bench/dos_clocks --callgrind "$work/$program.callgrind" --objdump "$work/$program.objdump" \
        --parts "$work/$program.parts" --lines "$lines" --program "$binary" \
        --whole "$CALLED_WHOLE" --top "${TOP:-12}"
done
