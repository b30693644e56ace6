# What bench/profile.sh and bench/dos_count.sh share: the x86-64 tree they
# take the source from, the source, and the count of a program's
# instructions a line by part of the path, from callgrind's instructions by
# address and the chains of inlined functions that addr2line gives for them.
# Sourced from the top of the source tree.

# The Release tree with debug information, at fixed addresses, that
# bench/profile.sh counts.
PROFILE_TREE=build-profile
build_profile_tree() {
    cmake -S . -B "$PROFILE_TREE" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-g -fno-pie" \
        -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DINDEX_BUILD_TESTS=OFF -DINDEX_BUILD_BENCHMARKS=ON \
        >/dev/null
    cmake --build "$PROFILE_TREE" -j"$(nproc)" >/dev/null
}

# Sets `work`, a directory removed at exit (kept and named with KEEP=1),
# with the bench's 3 MB source in it, and `lines`, its number of lines.
make_counted_source() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if [ -n "${KEEP:-}" ]; then
        trap - EXIT
        echo "$work" >&2
    fi
    "$PROFILE_TREE/generate_index" 3000000 1 >"$work/source.txt"
    lines=$(wc -l <"$work/source.txt")
}

# The functions whose cost counts at each call of them, in the part the call
# is made from, as a call into the C library does: on DOS the string
# functions are the program's own.
CALLED_WHOLE=${CALLED_WHOLE:-}

# The cost of each instruction of the program, and of each call it makes
# into another object or to a function of CALLED_WHOLE, by address.
costs_by_address() {
    awk -v program="$1" -v whole="$CALLED_WHOLE" -f bench/callgrind_costs.awk "$2"
}

# The part of the path of each address, from its chain of inlined functions:
# the outermost function that belongs to a part names it.
parts_by_address() {
    cut -d' ' -f1 "$2" | addr2line -a -f -i -C -e "$1" | awk -f bench/path_parts.awk
}

# Counts both programs of the tree `$1` on "$work/source.txt" and prints the
# table of instructions a line by part; each output is left in
# "$work/PROGRAM.out".
profile_by_part() {
    local build=$1 program total binary
    local p_reading p_entry p_writing p_other p_total g_reading g_entry g_writing g_other g_total
    echo "| part of the path | peltarix | gondrell |"
    echo "|---|---|---|"
    for program in peltarix gondrell; do
        valgrind --tool=callgrind --dump-instr=yes --collect-jumps=yes --dump-line=no \
            --compress-pos=no --compress-strings=no \
            --callgrind-out-file="$work/$program.callgrind" \
            "$build/$program" "$work/source.txt" "$work/$program.out" \
            >/dev/null 2>"$work/$program.log"
        total=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/$program.log")
        binary=$(realpath "$build/$program")
        costs_by_address "$binary" "$work/$program.callgrind" | sort >"$work/$program.costs"
        # addr2line names the addresses without leading zeros, as callgrind does.
        parts_by_address "$binary" "$work/$program.costs" | sed 's/^0x0*/0x/' |
            sort >"$work/$program.parts"
        join "$work/$program.costs" "$work/$program.parts" |
            awk -v total="$total" -v lines="$lines" -f bench/part_figures.awk \
                >"$work/$program.figures"
    done
    read -r p_reading p_entry p_writing p_other p_total <"$work/peltarix.figures"
    read -r g_reading g_entry g_writing g_other g_total <"$work/gondrell.figures"
    echo "| reading the piece | $p_reading | $g_reading |"
    echo "| the entry rule | $p_entry | $g_entry |"
    echo "| writing the line | $p_writing | $g_writing |"
    echo "| the run's loop, the directory rule, start-up | $p_other | $g_other |"
    echo "| **instructions a line** ($lines lines) | **$p_total** | **$g_total** |"
}
