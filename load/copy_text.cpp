/*
 * Builds COPY fields by appending runs of plain bytes whole with escapes between them, and counts
 * UTF-8 characters without decoding them.
 */
#include "copy_text.hpp"

namespace {

// The escape of a byte that COPY text cannot hold as it is, 0 for one it can.
constexpr char escape_of(char c)
{
    switch (c) {
    case '\\':
        return '\\';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    default:
        return 0;
    }
}

}  // namespace

void append_copy_field(std::string& row, std::string_view field)
{
    std::size_t plain_start = 0;
    for (std::size_t index = 0; index < field.size(); ++index) {
        const char escape = escape_of(field[index]);
        if (escape == 0)
            continue;
        // For a, tab, b this appends "a" at index 1; plain_start becomes 2, and the append after
        // the loop adds "b".
        row.append(field.substr(plain_start, index - plain_start));
        row += '\\';
        row += escape;
        plain_start = index + 1;
    }
    row.append(field.substr(plain_start));
}

std::size_t count_characters(std::string_view text)
{
    // Continuation bytes (10xxxxxx) are not counted, so C3 A9 adds one.
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}
