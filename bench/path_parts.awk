# The part of the path of each address, from its chain of inlined functions:
# the outermost function that belongs to a part names it.
#   addr2line -a -f -i -C -e BINARY ADDRESS... | awk -f path_parts.awk
# Input: addr2line's output, each address followed by a function name and a
# place for each level of inlining, innermost first. Output: "ADDRESS PART"
# lines, PART one of reading, entry, writing and other.
function part_of(name) {
    if (name ~ /format_entry_record|rewrite_entry|find_word_boundaries/) return "entry"
    if (name ~ /read_line_piece|read_piece_in_parts|take_last_piece|read_load_behind/ ||
        name ~ /carry_partial_line|take_piece_at_once|copy_line_piece|find_end_of_text/ ||
        name ~ /read_some/)
        return "reading"
    if (name ~ /output_line::write|result_of_rule|text_stream::write|write_text/ ||
        name ~ /text_stream::hold|expand_line_ends|write_across_load|write_by_policy/ ||
        name ~ /text_stream::flush|write_all|write_some|copy_to_first_line_feed/)
        return "writing"
    return ""
}
function finish() {
    if (address == "") return
    found = "other"
    for (level = count; level >= 1; level--) {
        if (part_of(chain[level]) != "") { found = part_of(chain[level]); break }
    }
    print address, found
}
/^0x/ { finish(); address = $1; count = 0; expect_name = 1; next }
expect_name { chain[++count] = $0; expect_name = 0; next }
{ expect_name = 1 }
END { finish() }
