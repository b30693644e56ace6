#!/usr/bin/env bash
# Times both DOS programs in dosbox at fixed 6700, 12400 and 20000 cycles
# (a 386DX-25 and a 486DX-33 for these programs' line path, by the clock
# count of bench/dos_clocks, and a fast 486) against two floors built with the same
# toolchain and host calls: FLOOR.COM copies the source in loads of 512
# bytes, FLOOR125.COM writes 1.25 times the bytes it reads. Checks that the
# programs write and print the Linux build's bytes.
#   bench/dos_time.sh [kilobytes [rounds]]     defaults: 500 kilobytes, 5 rounds
# A round starts the emulator once for each number of cycles and runs the
# four programs one after another; figures are medians over the rounds.
# A run is timed inside the emulator, by TICKS.COM reading the timer before
# and after it: the emulated time counts the emulated cycles, so it does not
# depend on the host's load, where the host's wall time would (the emulator
# falls behind when the host cannot give it the cycles in time). The
# interval around TICKS.COM alone is taken off each run. The emulator's
# interpreter (core=normal) charges a cycle for each instruction it runs, a
# rep step counting as one; its recompiler (core=dynamic) charged PELTARIX
# 7% less at 20000 cycles, and the floors the same.
set -euo pipefail
cd "$(dirname "$0")/.."

kilobytes=${1:-500}
runs=${2:-5}
# The emulator charges a cycle an instruction, a 386 and a 486 their clocks:
# the cycles that match them follow the code (bench/dos_clocks prints them).
cycle_classes=("6700 386DX-25" "12400 486DX-33" "20000 fast 486")
programs=(PELTARIX GONDRELL FLOOR FLOOR125)
linux_build=build-bench
dos_build=build-dos

cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DINDEX_BUILD_TESTS=OFF \
    -DINDEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$linux_build" -j"$(nproc)" >/dev/null
cmake -S . -B "$dos_build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake \
    -DINDEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$dos_build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive="$work/drive"
mkdir "$drive"

"$linux_build/generate_index" $((kilobytes * 1000)) 1 >"$drive/SOURCE.TXT"
bytes=$(stat -c %s "$drive/SOURCE.TXT")
lines=$(wc -l <"$drive/SOURCE.TXT")
# What the Linux build writes and prints, run with the same names.
mkdir "$work/linux"
cp "$drive/SOURCE.TXT" "$work/linux/"
for program in peltarix gondrell; do
    (cd "$work/linux" &&
        "$OLDPWD/$linux_build/$program" SOURCE.TXT "${program^^}.OUT" >"${program^^}.SCR")
done
for program in "${programs[@]}" TICKS; do
    cp "$dos_build/$program.COM" "$drive/"
done

# The floor's bytes: the source with every fourth load of 512 bytes twice.
repeated_bytes=$(awk -v size="$bytes" -f bench/repeated_bytes.awk)

# DOS text: each line ends in CR LF.
{
    echo "TICKS begin >> TIMES.TXT"
    echo "TICKS empty >> TIMES.TXT"
    for program in "${programs[@]}"; do
        echo "$program.COM SOURCE.TXT $program.OUT > $program.SCR"
        echo "if errorlevel 1 echo $program failed >> TIMES.TXT"
        echo "TICKS $program >> TIMES.TXT"
    done
} | sed 's/$/\r/' >"$drive/RUN.BAT"

# One start of the emulator at fixed CYCLES: the batch file's run, and each
# program's emulated seconds appended to its file of times.
time_session() {
    local cycles=$1 written
    rm -f "$drive"/*.OUT "$drive"/*.SCR "$drive/TIMES.TXT"
    cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed $cycles
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c $drive
c:
call RUN.BAT
exit
EOF
    # A program that crashes can hang the emulator: give up well after the
    # slowest run the programs ever took.
    if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" \
        timeout $((60 + kilobytes * 600 / cycles)) dosbox -conf "$work/dosbox.conf" \
        >"$work/dosbox.log" 2>&1; then
        echo "the emulator did not finish at $cycles cycles" >&2
        exit 1
    fi
    tr -d '\r' <"$drive/TIMES.TXT" >"$work/times"
    if grep -q failed "$work/times"; then
        grep failed "$work/times" >&2
        exit 1
    fi
    for file in PELTARIX.OUT PELTARIX.SCR GONDRELL.OUT GONDRELL.SCR; do
        cmp -s "$drive/$file" "$work/linux/$file" ||
            { echo "$file differs from the Linux build's" >&2; exit 1; }
    done
    cmp -s "$drive/FLOOR.OUT" "$drive/SOURCE.TXT" ||
        { echo "FLOOR.COM did not copy the source" >&2; exit 1; }
    written=$(stat -c %s "$drive/FLOOR125.OUT")
    [ "$written" -eq "$repeated_bytes" ] ||
        { echo "FLOOR125.COM wrote $written bytes, not $repeated_bytes" >&2; exit 1; }
    awk -v work="$work" -v cycles="$cycles" -f bench/tick_intervals.awk "$work/times"
}

for _ in $(seq "$runs"); do
    for class in "${cycle_classes[@]}"; do
        time_session "${class%% *}"
    done
done

median() { sort -g | awk -f bench/median.awk; }
# How far the rounds lie apart: the range over the median, in per cent.
spread() { sort -g | awk -f bench/spread.awk; }
# A whole number with its thousands grouped: 6344 as 6,344.
grouped() { awk -v number="$1" -f bench/grouped.awk; }

echo "Source: $bytes bytes, $lines lines; rounds: $runs; times in the emulator, medians"
echo
echo "| cycles (class) | program | s a MB | lines a second | / copy floor | / 1.25 floor |" \
    "spread % |"
echo "|---|---|---|---|---|---|---|"
for class in "${cycle_classes[@]}"; do
    cycles=${class%% *}
    copy_floor=$(median <"$work/FLOOR.$cycles.times")
    write_floor=$(median <"$work/FLOOR125.$cycles.times")
    label="fixed $cycles (${class#* })"
    for program in "${programs[@]}"; do
        seconds=$(median <"$work/$program.$cycles.times")
        read -r per_megabyte per_second to_copy to_write < <(awk -v s="$seconds" \
            -v bytes="$bytes" -v lines="$lines" -v copy="$copy_floor" -v write="$write_floor" \
            -f bench/dos_figures.awk)
        echo "| $label | $program.COM | $per_megabyte | $(grouped "$per_second") |" \
            "$to_copy | $to_write | $(spread <"$work/$program.$cycles.times") |"
        label=
    done
done
