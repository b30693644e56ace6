# Random DOS-ish text: each line 0 to 199 bytes drawn mostly from words,
# spaces and tabs, with CR, NUL, Ctrl-Z, VT, FF, and header and ignored lines
# among them, ended by CR LF, a lone LF or CR CR LF. A Ctrl-Z ends the text:
# three files in four have one, in a line of their second half.
#   mawk -v seed=N -v lines=N -f random_text.awk
# No input. Output: the text, the same for the same seed and lines.
BEGIN {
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
        if (line == control_z_line)
            text = substr(text, 1, int(rand() * length(text))) "\032" text
        ending = rand()
        if (ending < 0.8) text = text "\r\n"
        else if (ending < 0.9) text = text "\n"
        else text = text "\r\r\n"
        printf "%s", text
    }
}
