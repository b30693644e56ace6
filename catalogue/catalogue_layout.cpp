#include "catalogue_layout.hpp"

#include "layout_text.hpp"

namespace {

// The longest directory field, from a 79-byte piece without a line feed
// ("*win3/" and 73 more), is 75 bytes. The longest record comes from a
// 79-byte piece that is one word, the head of a longer line: 12 fixed bytes
// and all 79, so 91 bytes.
constexpr std::size_t LINE_BUFFER_SIZE = 160;
constexpr std::size_t DIRECTORY_FIELD_SIZE = 80;
constexpr std::size_t ENTRY_SCRATCH_SIZE = 160;

// The directory starts after the marker and the separator behind it,
// whatever that is; a marker at the end of the text leaves it empty.
void format_catalogue_directory(std::span<char> line_buffer)
{
    format_directory_field(line_buffer, DIRECTORY_MARKER.size() + 1);
}

// "first", , , ,second,"remaining text"
void format_catalogue_entry(std::span<char> line_buffer)
{
    format_entry_record<ENTRY_SCRATCH_SIZE>(line_buffer, {"\"", "\", , , ,", ",\"", "\""});
}

}  // namespace

const record_layout catalogue_layout = {
    .title_line = "PELTARIX - VORNAL Index to KESSLIN .idx converter\n",
    .format_directory = format_catalogue_directory,
    .format_entry = format_catalogue_entry,
    .line_pattern = "\" \",%s,%s\n",
    .line_buffer_size = LINE_BUFFER_SIZE,
    .directory_field_size = DIRECTORY_FIELD_SIZE,
};

static_assert(LINE_BUFFER_SIZE <= LARGEST_LINE_BUFFER && LINE_BUFFER_SIZE >= PIECE_LIMIT);
static_assert(DIRECTORY_FIELD_SIZE <= LARGEST_DIRECTORY_FIELD);
