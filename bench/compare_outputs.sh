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
        generated="$work/generated_${megabytes}_$seed.txt"
        "${GENERATOR:-$candidate/generate_index}" $((megabytes * 1000000)) "$seed" >"$generated"
        inputs+=("$generated")
    done
done
cp sample/index.txt "$work/sample.txt"
inputs+=("$work/sample.txt")

# Random DOS-ish text, with a Ctrl-Z in three files of four.
for seed in $(seq 1 24); do
    mawk -v seed="$seed" -v lines=$((seed * 40)) -f bench/random_text.awk >"$work/random_$seed.txt"
    inputs+=("$work/random_$seed.txt")
done
# Lines of every length from 0 to 199, without and with whitespace runs.
mawk -f bench/line_lengths.awk >"$work/lengths.txt"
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
