#!/usr/bin/env bash
# Counts both converters' instructions a line on the bench's 3 MB source with
# callgrind, by part of the path: reading the piece, the entry rule, writing
# the line, and the rest (the run's loop, the directory rule, start-up).
#   bench/profile.sh
# The tree is the Release build with debug information, so that each
# instruction is put in the part by the functions it was inlined from, and
# at fixed addresses; a call into the C library counts in the part it is
# called from.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-profile
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-g -fno-pie" \
    -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DINDEX_BUILD_TESTS=OFF -DINDEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "$work" >&2
"$build/generate_index" 3000000 1 >"$work/source.txt"
lines=$(wc -l <"$work/source.txt")

. bench/callgrind_parts.sh
profile_by_part "$build"

