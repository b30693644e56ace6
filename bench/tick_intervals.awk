# Each run's emulated seconds, from TICKS.COM's readings around the runs.
#   awk -v work=DIRECTORY -v cycles=N -f tick_intervals.awk TIMES
# Input: "NAME PERIODS COUNT" lines, one a reading, in the order taken: the
# BIOS's count of timer periods and the timer's count into the period; the
# BIOS's count starts again at midnight. The first reading begins; the one
# named empty ends the interval around TICKS.COM alone, taken off each run.
# Output: each later reading's seconds, appended to DIRECTORY/NAME.N.times.
# Another line ends the program with status 1, naming it on standard error.
NF != 3 || $2 !~ /^[0-9]+$/ || $3 !~ /^[0-9]+$/ {
    print "TICKS.COM printed: " $0 > "/dev/stderr"
    exit 1
}
{
    now = $2 * 65536 + $3
    if (NR > 1) {
        interval = now - before
        if (interval < 0) interval += 1573040 * 65536
        if ($1 == "empty") empty = interval
        else printf "%.6f\n", (interval - empty) / 1193182 >> (work "/" $1 "." cycles ".times")
    }
    before = now
}
