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

# The cost of each instruction of the program, and of each call it makes
# into another object, by address.
costs_by_address() {
    awk -v program="$1" '
        /^ob=/ { object = substr($0, 4); in_program = (object == program); next }
        /^cob=/ { callee = substr($0, 5); next }
        # The C library starts the program: that call holds all of it.
        /^cfn=/ { starts_program = ($0 ~ /__libc_start_main/); next }
        /^calls=/ { call = 1; next }
        /^0x[0-9a-f]+ [0-9]+ *$/ {
            if (call) {
                if (in_program && callee != program && !starts_program) cost[$1] += $2
                call = 0
            } else if (in_program) {
                cost[$1] += $2
            }
            callee = object
            next
        }
        /^(fn|fl|fi|fe)=/ { callee = object }
        END { for (address in cost) print address, cost[address] }
    ' "$2"
}

# The part of the path of each address, from its chain of inlined functions:
# the outermost function that belongs to a part names it.
parts_by_address() {
    cut -d' ' -f1 "$2" | addr2line -a -f -i -C -e "$1" | awk '
        function part_of(name) {
            if (name ~ /format_entry_record|rewrite_entry|find_word_boundaries/) return "entry"
            if (name ~ /read_line_piece|read_piece_in_parts|take_last_piece|read_load_behind|carry_partial_line|take_piece_at_once|copy_line_piece|find_end_of_text|read_some/) return "reading"
            if (name ~ /output_line::write|result_of_rule|text_stream::write|write_text|write_across_load|write_by_policy|text_stream::flush|write_all|write_some|copy_to_first_line_feed/) return "writing"
            return ""
        }
        function finish() {
            if (address == "") return
            found = "other"
            for (level = count; level >= 1; level--) {
                if (part_of(chain[level]) != "") { found = part_of(chain[level]); break }
            }
            print address, found
        }
        /^0x/ { finish(); address = $1; count = 0; expect_name = 1; next }
        expect_name { chain[++count] = $0; expect_name = 0; next }
        { expect_name = 1 }
        END { finish() }
    '
}

echo "| part of the path | peltarix | gondrell |"
echo "|---|---|---|"
for program in peltarix gondrell; do
    valgrind --tool=callgrind --dump-instr=yes --dump-line=no --compress-pos=no --compress-strings=no \
        --callgrind-out-file="$work/$program.callgrind" \
        "$build/$program" "$work/source.txt" "$work/$program.out" >/dev/null 2>"$work/$program.log"
    total=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/$program.log")
    binary=$(realpath "$build/$program")
    costs_by_address "$binary" "$work/$program.callgrind" | sort >"$work/$program.costs"
    # addr2line names the addresses without leading zeros, as callgrind does.
    parts_by_address "$binary" "$work/$program.costs" | sed 's/^0x0*/0x/' | sort >"$work/$program.parts"
    join "$work/$program.costs" "$work/$program.parts" | awk -v total="$total" -v lines="$lines" '
        { sum[$3] += $2; counted += $2 }
        END {
            sum["other"] += total - counted
            printf "%d %d %d %d %d\n", sum["reading"] / lines + 0.5, sum["entry"] / lines + 0.5,
                sum["writing"] / lines + 0.5, sum["other"] / lines + 0.5, total / lines + 0.5
        }' >"$work/$program.figures"
done
read -r p_reading p_entry p_writing p_other p_total <"$work/peltarix.figures"
read -r g_reading g_entry g_writing g_other g_total <"$work/gondrell.figures"
echo "| reading the piece | $p_reading | $g_reading |"
echo "| the entry rule | $p_entry | $g_entry |"
echo "| writing the line | $p_writing | $g_writing |"
echo "| the run's loop, the directory rule, start-up | $p_other | $g_other |"
echo "| **instructions a line** ($lines lines) | **$p_total** | **$g_total** |"
