# Lines of every length from 0 to 199, without and with whitespace runs.
#   mawk -f line_lengths.awk
# No input. Output: 200 lines ended by CR LF, the Nth of N - 1 bytes.
BEGIN {
    for (size = 0; size < 200; size++) {
        line = ""
        for (at = 0; at < size; at++)
            line = line (at % 7 == 3 ? " " : (at % 11 == 5 ? "\t\t" : "w"))
        printf "%s\r\n", substr(line, 1, size)
    }
}
