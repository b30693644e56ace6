#include "catalogue_layout.hpp"

#include "layout_text.hpp"
#include "piece_loop.hpp"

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

constexpr std::string_view LINE_PATTERN = "\" \",%s,%s\n";
static_assert(LINE_PATTERN.size() <= LINE_PATTERN_LIMIT);

}  // namespace

constexpr sized_rules catalogue_rules = {
    .format_directory = format_directory_field<DIRECTORY_SKIPPED>,
    .format_entry = format_entry_record<CATALOGUE_RECORD, ENTRY_SCRATCH_SIZE>,
};

constexpr record_layout catalogue_layout = {
    .title_line = "PELTARIX - VORNAL Index to KESSLIN .idx converter\n",
    .format_directory = without_size<catalogue_rules.format_directory>,
    .format_entry = without_size<catalogue_rules.format_entry>,
    .line_pattern = LINE_PATTERN,
};

// The run that the program's entry point calls, with these rules compiled
// into its loop.
template exit_status
run_conversion<catalogue_layout, catalogue_rules>(std::span<char* const> arguments);
