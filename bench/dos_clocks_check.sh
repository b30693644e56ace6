#!/usr/bin/env bash
# Checks bench/dos_clocks on a program whose clocks are counted by hand
# (bench/dos_clocks_check.s, which gives its totals): its searches that stop
# on a match, at the first byte and at the end of their count, copies of 0,
# 1 and 5 steps, loads, stores, a call and its return, and a loop's jump
# taken and not taken, each with the 16-bit form's prefixes.
#   bench/dos_clocks_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang -m32 -nostdlib -static -fno-pie bench/dos_clocks_check.s -o "$work/check"
valgrind --tool=callgrind --dump-instr=yes --collect-jumps=yes --compress-pos=no \
    --compress-strings=no --callgrind-out-file="$work/check.callgrind" "$work/check" 2>/dev/null
objdump -d "$work/check" >"$work/check.objdump"
bench/dos_clocks --callgrind "$work/check.callgrind" --objdump "$work/check.objdump" --lines 1 \
    >"$work/check.clocks"
# The total row, | **clocks a line** | **386DX** | **486DX** |, and the cycles.
counted=$(sed -n '/[*]clocks a line/s/[^0-9]*\([0-9,]*\)[^0-9]*\([0-9,]*\).*/\1 \2/p' \
    "$work/check.clocks" | tr -d ,)
counted="$counted $(sed -n 's/.*REP step): \([0-9,]*\);.*/\1/p' "$work/check.clocks" | tr -d ,)"
n='\([0-9]*\)'
expected=$(sed -n "s/.*Totals: $n clocks on the 386DX, $n on the 486DX, $n.*/\1 \2 \3/p" \
    bench/dos_clocks_check.s)
if [[ $counted != "$expected" ]]; then
    echo "bench/dos_clocks counted $counted (386DX and 486DX clocks, emulator cycles)," \
        "by hand $expected" >&2
    exit 1
fi
echo "bench/dos_clocks: $counted (386DX and 486DX clocks, emulator cycles), as counted by hand"
