#!/usr/bin/env bash
# Times both converters against the 512-byte copy floor, cat and the same
# conversions in awk, on one generated source index, counts the instructions
# a line with callgrind where valgrind is installed, and shows how time and
# peak memory grow with the size of the source.
#   bench/run.sh [megabytes [rounds]]     defaults: 300 megabytes, 5 rounds
# The growth table runs the source's hundredth, tenth and whole size (those
# of a megabyte or more): 3, 30 and 300 MB by default. SIZES="..." sets its
# sizes (megabytes) instead.
# Figures are medians over the rounds, from the system's own accounting.
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=${1:-300}
runs=${2:-5}
growth_sizes() {
    local size
    for size in $(($1 / 100)) $(($1 / 10)) "$1"; do
        if ((size >= 1)); then echo "$size"; fi
    done | uniq
}
sizes=${SIZES:-$(growth_sizes "$megabytes")}
build=build-bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DINDEX_BUILD_TESTS=OFF \
    -DINDEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() { "$build/generate_index" $(($1 * 1000000)) 1 >"$2"; }

median() { sort -g | awk -f bench/median.awk; }

# Each command is named by a word and run once a round, the commands of a
# round one after another, so that a slow moment of the machine falls on all
# of them alike: add NAME [-o OUTPUT] COMMAND..., then run_rounds.
names=()
add() {
    local name=$1
    shift
    names+=("$name")
    printf '%s\0' "$@" >"$work/$name.command"
    : >"$work/$name.times"
}

run_rounds() {
    local name
    for _ in $(seq "$runs"); do
        for name in "${names[@]}"; do
            xargs -0 "$build/measure" <"$work/$name.command" >>"$work/$name.times"
        done
    done
    for name in "${names[@]}"; do
        if grep -qv ' 0$' "$work/$name.times"; then
            echo "$name failed" >&2
            exit 1
        fi
        local column figures=()
        for column in 1 2 3 4; do
            figures+=("$(cut -d' ' -f"$column" "$work/$name.times" | median)")
        done
        echo "${figures[*]}" >"$work/$name.median"
    done
    names=()
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

source_index="$work/index.txt"
generate "$megabytes" "$source_index"
echo "Source: $(stat -c %s "$source_index") bytes, $(wc -l <"$source_index") lines; $runs rounds"

add floor "$build/copy_floor" "$source_index" "$work/floor.out"
add peltarix "$build/peltarix" "$source_index" "$work/peltarix.out"
add gondrell "$build/gondrell" "$source_index" "$work/gondrell.out"
add cat -o "$work/cat.out" cat "$source_index"
for program in peltarix gondrell; do
    add "awk_$program" -o "$work/awk_$program.out" \
        mawk -v program="$program" -f bench/conversion.awk "$source_index"
done
run_rounds
for program in peltarix gondrell; do
    cmp -s "$work/awk_$program.out" "$work/$program.out" ||
        { echo "the awk script's output differs from $program's" >&2; exit 1; }
done

read -r floor_wall _ <"$work/floor.median"
echo
echo "| program | wall s | user s | system s | peak KB | wall / floor |"
echo "|---|---|---|---|---|---|"
for name in peltarix gondrell floor cat awk_peltarix awk_gondrell; do
    read -r wall user system peak <"$work/$name.median"
    label=$name
    case $name in
    floor) label="512-byte copy (floor)" ;;
    awk_*) label="mawk script, ${name#awk_}'s conversion" ;;
    esac
    echo "| $label | $wall | $user | $system | $peak | $(ratio "$wall" "$floor_wall") |"
done
echo
for program in peltarix gondrell; do
    read -r program_wall _ <"$work/$program.median"
    read -r awk_wall _ <"$work/awk_$program.median"
    echo "$program is $(ratio "$awk_wall" "$program_wall") times as fast as the awk script."
done

# Instructions a line do not depend on the machine's load, unlike the times.
if command -v valgrind >/dev/null; then
    generate 3 "$work/counted.txt"
    lines=$(wc -l <"$work/counted.txt")
    echo
    echo "| program | instructions a line (callgrind, 3 MB, $lines lines) |"
    echo "|---|---|"
    for program in peltarix gondrell; do
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
            "$build/$program" "$work/counted.txt" "$work/counted.out" \
            >/dev/null 2>"$work/callgrind.log"
        total=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/callgrind.log")
        per_line=$(awk -v total="$total" -v lines="$lines" 'BEGIN { printf "%.0f", total / lines }')
        echo "| $program | $per_line |"
    done
fi

echo
echo "| source MB | peltarix wall s | peltarix peak KB | gondrell wall s | gondrell peak KB |"
echo "|---|---|---|---|---|"
for size in $sizes; do
    generate "$size" "$work/sized.txt"
    add sized_peltarix "$build/peltarix" "$work/sized.txt" "$work/sized_peltarix.out"
    add sized_gondrell "$build/gondrell" "$work/sized.txt" "$work/sized_gondrell.out"
    run_rounds
    read -r p_wall _ _ p_peak <"$work/sized_peltarix.median"
    read -r g_wall _ _ g_peak <"$work/sized_gondrell.median"
    echo "| $size | $p_wall | $p_peak | $g_wall | $g_peak |"
done
