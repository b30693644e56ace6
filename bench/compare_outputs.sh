#!/usr/bin/env bash
# Runs two builds of both converters on the same inputs and checks that every
# output file, every standard output and every exit status is the same: the
# bench's generated sources at several sizes, the sample, and random texts
# full of CR, LF, NUL, Ctrl-Z and whitespace with lines of 0 to 199 bytes.
#   bench/compare_outputs.sh REFERENCE_DIR CANDIDATE_DIR
# Each directory holds peltarix and gondrell; the candidate's also
# generate_index (a Release tree, e.g. build-bench; GENERATOR names another).
set -euo pipefail
cd "$(dirname "$0")/.."

reference=$1
candidate=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=()
for megabytes in 1 3; do
    for seed in 1 2; do
        "${GENERATOR:-$candidate/generate_index}" $((megabytes * 1000000)) "$seed" >"$work/generated_${megabytes}_$seed.txt"
        inputs+=("$work/generated_${megabytes}_$seed.txt")
    done
done
cp sample/index.txt "$work/sample.txt"
inputs+=("$work/sample.txt")

# Random DOS-ish text: each line 0 to 199 bytes drawn mostly from words,
# spaces and tabs, with CR, NUL, Ctrl-Z, VT, FF, and header and ignored lines
# among them, ended by CR LF, a lone LF or CR CR LF. A Ctrl-Z ends the text:
# three files in four have one, in a line of their second half.
random_text() {
    mawk -v seed="$1" -v lines="$2" 'BEGIN {
        srand(seed)
        bytes = "abcdefghijklmnopqrstuvwxyz0123456789.-_,"
        control_z_line = (seed % 4 != 0) ? int(lines / 2 + rand() * lines / 2) : -1
        for (line = 0; line < lines; line++) {
            length_of_line = int(rand() * 200)
            kind = rand()
            text = ""
            if (kind < 0.1) text = "*"
            else if (kind < 0.15) text = " "
            if (kind < 0.1 && rand() < 0.6) text = text "xx win3" (rand() < 0.5 ? "\\" : " ")
            while (length(text) < length_of_line) {
                pick = rand()
                if (pick < 0.55) text = text substr(bytes, int(rand() * length(bytes)) + 1, 1)
                else if (pick < 0.75) text = text " "
                else if (pick < 0.85) text = text "\t"
                else if (pick < 0.89) text = text "\r"
                else if (pick < 0.92) text = text "\0"
                else if (pick < 0.94) text = text "\v"
                else if (pick < 0.96) text = text "\f"
                else text = text sprintf("%c", 128 + int(rand() * 128))
            }
            if (line == control_z_line) text = substr(text, 1, int(rand() * length(text))) "\032" text
            ending = rand()
            if (ending < 0.8) text = text "\r\n"
            else if (ending < 0.9) text = text "\n"
            else text = text "\r\r\n"
            printf "%s", text
        }
    }'
}
for seed in $(seq 1 24); do
    random_text "$seed" $((seed * 40)) >"$work/random_$seed.txt"
    inputs+=("$work/random_$seed.txt")
done
# Lines of every length from 0 to 199, without and with whitespace runs.
mawk 'BEGIN {
    for (size = 0; size < 200; size++) {
        line = ""
        for (at = 0; at < size; at++) line = line (at % 7 == 3 ? " " : (at % 11 == 5 ? "\t\t" : "w"))
        printf "%s\r\n", substr(line, 1, size)
    }
}' >"$work/lengths.txt"
inputs+=("$work/lengths.txt")

differences=0
for input in "${inputs[@]}"; do
    for program in peltarix gondrell; do
        for build in reference candidate; do
            directory=$reference
            [ "$build" = candidate ] && directory=$candidate
            status=0
            "$directory/$program" "$input" "$work/$build.out" >"$work/$build.screen" || status=$?
            echo "$status" >>"$work/$build.screen"
        done
        if ! cmp -s "$work/reference.out" "$work/candidate.out" ||
            ! cmp -s "$work/reference.screen" "$work/candidate.screen"; then
            echo "differs: $program $(basename "$input")"
            differences=$((differences + 1))
        fi
    done
done
echo "${#inputs[@]} inputs, both programs: $differences differences"
[ "$differences" -eq 0 ]
