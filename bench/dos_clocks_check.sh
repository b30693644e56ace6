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
# The total row: | **clocks a line** | **386DX** | **486DX** |
counted=$(bench/dos_clocks --callgrind "$work/check.callgrind" --objdump "$work/check.objdump" \
    --lines 1 | sed -n '/[*]clocks a line/s/[^0-9]*\([0-9,]*\)[^0-9]*\([0-9,]*\).*/\1 \2/p' | tr -d ,)
expected=$(sed -n 's/.*Totals: \([0-9]*\) clocks on the 386DX, \([0-9]*\) on the 486DX.*/\1 \2/p' \
    bench/dos_clocks_check.s)
if [[ $counted != "$expected" ]]; then
    echo "bench/dos_clocks counted $counted clocks (386DX 486DX), by hand $expected" >&2
    exit 1
fi
echo "bench/dos_clocks: $counted clocks (386DX 486DX), as counted by hand"
