# A DOS program's figures beside the floors'.
#   awk -v s=SECONDS -v bytes=N -v lines=N -v copy=SECONDS -v write=SECONDS \
#       -f dos_figures.awk
# No input. Output: one line, seconds a megabyte (three figures, or whole
# from 100), lines a second, and the time over the copy floor's and over
# the 1.25 floor's. s: the program's time; copy, write: the floors' times.
BEGIN {
    per_megabyte = s * 1e6 / bytes
    printf (per_megabyte >= 100 ? "%.0f" : "%#.3g"), per_megabyte
    printf " %.0f %.2f %.2f\n", lines / s, s / copy, s / write
}
