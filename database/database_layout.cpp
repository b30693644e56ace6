#include "database_layout.hpp"

#include "layout_text.hpp"

namespace {

// "first","second","remaining text"
constexpr record_shape DATABASE_RECORD = {
    .before_first_word = "\"",
    .after_first_word = "\",\"",
    .after_second_word = "\",\"",
    .after_remaining_text = "\"",
};
constexpr std::size_t ENTRY_SCRATCH_SIZE = 80;

// The directory starts at the marker, which is part of it.
constexpr std::size_t DIRECTORY_SKIPPED = 0;

static_assert(longest_directory_field(DIRECTORY_SKIPPED) < DIRECTORY_FIELD_SIZE);

void format_database_directory(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    format_directory_field(line_buffer, DIRECTORY_SKIPPED);
}

void format_database_entry(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    format_entry_record<DATABASE_RECORD, ENTRY_SCRATCH_SIZE>(line_buffer);
}

constexpr std::string_view LINE_PATTERN = "%s,%s\n";
static_assert(LINE_PATTERN.size() <= LINE_PATTERN_LIMIT);

}  // namespace

const record_layout database_layout = {
    .title_line = "GONDRELL - Index to database converter\n",
    .format_directory = format_database_directory,
    .format_entry = format_database_entry,
    .line_pattern = LINE_PATTERN,
};
