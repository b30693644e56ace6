#include "database_layout.hpp"

#include "layout_text.hpp"

namespace {

// The longest directory field, from a 79-byte piece without a line feed
// ("*win3" and 74 more), is 80 bytes. The longest record comes from a 79-byte
// piece that is one word, the head of a longer line: 8 fixed bytes and all
// 79, so 87 bytes. Both buffers hold their NUL too.
constexpr std::size_t LINE_BUFFER_SIZE = 88;
constexpr std::size_t DIRECTORY_FIELD_SIZE = 81;

void format_database_directory(std::span<char> line_buffer)
{
    std::array<char, PIECE_LIMIT> scratch;
    std::string_view rest = copy_piece(line_buffer, scratch);
    result_writer result(line_buffer);
    const auto marker = rest.find(DIRECTORY_MARKER);
    if (rest.size() < MINIMUM_PIECE || marker == std::string_view::npos)
        return result.finish();
    rest.remove_prefix(marker);
    result.put("\"");
    result.put(take_until_line_feed_or_space(rest));
    result.put("\"");
    result.finish();
}

void format_database_entry(std::span<char> line_buffer)
{
    std::array<char, PIECE_LIMIT> scratch;
    std::string_view rest = copy_piece(line_buffer, scratch);
    result_writer result(line_buffer);
    if (rest.size() < MINIMUM_PIECE)
        return result.finish();
    result.put("\"");
    result.put(take_word(rest));
    result.put("\",\"");
    skip_spaces(rest);
    result.put(take_word(rest));
    result.put("\",\"");
    skip_spaces(rest);
    result.put(take_until_line_feed(rest));
    result.put("\"");
    result.finish();
}

}  // namespace

const record_layout database_layout = {
    .title_line = "GONDRELL - Index to database converter\n",
    .format_directory = format_database_directory,
    .format_entry = format_database_entry,
    .line_pattern = "%s,%s\n",
    .line_buffer_size = LINE_BUFFER_SIZE,
    .directory_field_size = DIRECTORY_FIELD_SIZE,
};

static_assert(LINE_BUFFER_SIZE <= LARGEST_LINE_BUFFER && LINE_BUFFER_SIZE >= PIECE_LIMIT);
static_assert(DIRECTORY_FIELD_SIZE <= LARGEST_DIRECTORY_FIELD);
