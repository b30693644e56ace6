# The instructions a line of each part of the path, rounded.
#   join COSTS PARTS | awk -v total=N -v lines=N -f part_figures.awk
# Input: "ADDRESS COST PART" lines. Output: one line, the figures of
# reading, entry, writing, other and the whole run.
# total: the run's instructions, of which what no address holds is other's.
# lines: the source's lines.
{ sum[$3] += $2; counted += $2 }
END {
    sum["other"] += total - counted
    printf "%d %d %d %d %d\n", sum["reading"] / lines + 0.5, sum["entry"] / lines + 0.5,
        sum["writing"] / lines + 0.5, sum["other"] / lines + 0.5, total / lines + 0.5
}
