#include "database_layout.hpp"

#include "layout_text.hpp"
#include "piece_loop.hpp"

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

constexpr std::string_view LINE_PATTERN = "%s,%s\n";
static_assert(LINE_PATTERN.size() <= LINE_PATTERN_LIMIT);

}  // namespace

constexpr sized_rules database_rules = {
    .format_directory = format_directory_field<DIRECTORY_SKIPPED>,
    .format_entry = format_entry_record<DATABASE_RECORD, ENTRY_SCRATCH_SIZE>,
};

constexpr record_layout database_layout = {
    .title_line = "GONDRELL - Index to database converter\n",
    .format_directory = without_size<database_rules.format_directory>,
    .format_entry = without_size<database_rules.format_entry>,
    .line_pattern = LINE_PATTERN,
};

// The run that the program's entry point calls, with these rules compiled
// into its loop.
template exit_status
run_conversion<database_layout, database_rules>(std::span<char* const> arguments);
