/*
 * Splits one text line into four views and names the first fault that stands in the way. The
 * checks go from the raw bytes to the structure, and a failing one returns at once with empty
 * fields, so each step can rely on those before it. Nothing is copied: the fields point into the
 * caller's buffer and last no longer than it does.
 */
#include "line_cut.hpp"

namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view FIELD_SEPARATOR = "\",\"";
constexpr std::string_view NO_DIRECTORY = ",\"";
constexpr char QUOTE = '"';
constexpr std::string_view DIRECTORY_MARKER = "win3";

cut_line_result refused(line_fault fault)
{
    return {fault, {}};
}

}  // namespace

cut_line_result cut_line(std::string_view line)
{
    if (line.find('\0') != std::string_view::npos)
        return refused(line_fault::nul_byte);
    if (!line.ends_with('\n'))
        return refused(line_fault::no_line_end);
    if (!line.ends_with(LINE_END))
        return refused(line_fault::line_feed_without_cr);
    // The line is known to end in CR LF here, so the subtraction cannot wrap.
    std::string_view text = line.substr(0, line.size() - LINE_END.size());
    if (text.find('\n') != std::string_view::npos)
        return refused(line_fault::not_four_quoted_fields);

    // `body` runs from behind the opening quote to the closing one; a line
    // with no directory has had its first separator already.
    entry_fields fields;
    std::size_t field = 0;
    // For `,"b","c","d"` this leaves `b","c","d"` and starts at field 1, so that field 0 stays
    // empty.
    if (text.starts_with(NO_DIRECTORY)) {
        text.remove_prefix(NO_DIRECTORY.size());
        field = 1;
    } else if (text.starts_with(QUOTE)) {
        text.remove_prefix(1);
    } else {
        return refused(line_fault::not_four_quoted_fields);
    }
    // Tested after the opening quote is gone, so a lone `"` cannot serve as both opening and
    // closing quote.
    if (!text.ends_with(QUOTE))
        return refused(line_fault::not_four_quoted_fields);
    std::string_view body = text.substr(0, text.size() - 1);

    // The first separators end the fields, whatever the description holds.
    for (; field + 1 < fields.text.size(); ++field) {
        // With `win3","n","d","x","y` as body, three cuts give win3, n and d, and the rest,
        // `x","y`, is the description.
        const auto separator = body.find(FIELD_SEPARATOR);
        if (separator == std::string_view::npos)
            return refused(line_fault::not_four_quoted_fields);
        fields.text[field] = body.substr(0, separator);
        body.remove_prefix(separator + FIELD_SEPARATOR.size());
    }
    fields.text[field] = body;

    const std::string_view directory = fields.text[0];
    if (!directory.empty() && !directory.starts_with(DIRECTORY_MARKER))
        return refused(line_fault::directory_not_win3);
    return {line_fault::none, fields};
}

std::string_view describe(line_fault fault)
{
    switch (fault) {
    case line_fault::none:
        return "is cut into its four fields";
    case line_fault::no_line_end:
        return "ends without its CR LF";
    case line_fault::line_feed_without_cr:
        return "ends in LF alone, not CR LF";
    case line_fault::nul_byte:
        return "holds a NUL byte";
    case line_fault::not_four_quoted_fields:
        return "is not four quoted fields ending in CR LF";
    case line_fault::directory_not_win3:
        return "is not a gondrell line: its directory is neither empty nor begins with win3";
    }
    return "is not four quoted fields ending in CR LF";
}
