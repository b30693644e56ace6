# Either program's conversion as an awk script: what a user might write
# instead of running it. Same pieces of 79 bytes, same header latch, same
# fields; run with
#   mawk -v program=peltarix -f conversion.awk index.txt > out.idx
#   mawk -v program=gondrell -f conversion.awk index.txt > out.csv
BEGIN {
    ORS = "\r\n"; first = 1; latch = 0; directory = ""
    catalogue = program == "peltarix"
    # The catalogue's directory starts after the marker and one more byte,
    # the database's at the marker.
    skipped = catalogue ? 5 : 0
}

function handle(piece, ended,    length_with_end, marker, rest, first_word, second_word) {
    if (first) { first = 0; return }
    if ((piece == "" && ended) || substr(piece, 1, 1) == " ")
        return
    length_with_end = length(piece) + ended
    if (substr(piece, 1, 1) == "*") {
        if (latch) return
        marker = index(piece, "win3")
        if (length_with_end < 5 || marker == 0) return
        rest = substr(piece, marker + skipped)
        sub(/ .*/, "", rest)
        directory = "\"" rest "\""
        latch = 1
        return
    }
    latch = 0
    if (length_with_end < 5) return
    match(piece, /^[^ \t\v\f]*/)
    first_word = substr(piece, 1, RLENGTH)
    rest = substr(piece, RLENGTH + 1)
    sub(/^[ \t\v\f]+/, "", rest)
    match(rest, /^[^ \t\v\f]*/)
    second_word = substr(rest, 1, RLENGTH)
    rest = substr(rest, RLENGTH + 1)
    sub(/^[ \t\v\f]+/, "", rest)
    if (catalogue)
        print "\" \"," directory ",\"" first_word "\", , , ," second_word ",\"" rest "\""
    else
        print directory ",\"" first_word "\",\"" second_word "\",\"" rest "\""
}

{
    gsub(/\r/, "")
    line = $0
    start = 1
    for (;;) {
        if (length(line) - start + 1 >= 79) {
            handle(substr(line, start, 79), 0)
            start += 79
        } else {
            handle(substr(line, start), 1)
            break
        }
    }
}
