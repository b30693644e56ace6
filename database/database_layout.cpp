#include "database_layout.hpp"

#include "layout_text.hpp"

namespace {

// The longest directory field, from a 79-byte piece without a line feed
// ("*win3" and 74 more), is 80 bytes. The longest record comes from a 79-byte
// piece that is one word, the head of a longer line: 8 fixed bytes and all
// 79, so 87 bytes. Both buffers hold their NUL too.
constexpr std::size_t LINE_BUFFER_SIZE = 88;
constexpr std::size_t DIRECTORY_FIELD_SIZE = 81;
constexpr std::size_t ENTRY_SCRATCH_SIZE = 80;

// The directory starts at the marker, which is part of it.
void format_database_directory(std::span<char> line_buffer)
{
    format_directory_field(line_buffer, 0);
}

// "first","second","remaining text"
void format_database_entry(std::span<char> line_buffer)
{
    format_entry_record<ENTRY_SCRATCH_SIZE>(line_buffer, {"\"", "\",\"", "\",\"", "\""});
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
