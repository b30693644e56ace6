#include "catalogue_layout.hpp"

#include "layout_text.hpp"

namespace {

// "first", , , ,second,"remaining text"
constexpr record_shape CATALOGUE_RECORD = {
    .before_first_word = "\"",
    .after_first_word = "\", , , ,",
    .after_second_word = ",\"",
    .after_remaining_text = "\"",
};
constexpr std::size_t ENTRY_SCRATCH_SIZE = 160;

// The directory starts after the marker and the separator behind it,
// whatever that is; a marker at the end of the text leaves it empty.
constexpr std::size_t DIRECTORY_SKIPPED = DIRECTORY_MARKER.size() + 1;

static_assert(longest_directory_field(DIRECTORY_SKIPPED) < DIRECTORY_FIELD_SIZE);

void format_catalogue_directory(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    format_directory_field(line_buffer, DIRECTORY_SKIPPED);
}

void format_catalogue_entry(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    format_entry_record<CATALOGUE_RECORD, ENTRY_SCRATCH_SIZE>(line_buffer);
}

constexpr std::string_view LINE_PATTERN = "\" \",%s,%s\n";
static_assert(LINE_PATTERN.size() <= LINE_PATTERN_LIMIT);

}  // namespace

const record_layout catalogue_layout = {
    .title_line = "PELTARIX - VORNAL Index to KESSLIN .idx converter\n",
    .format_directory = format_catalogue_directory,
    .format_entry = format_catalogue_entry,
    .line_pattern = LINE_PATTERN,
};
