#pragma once

#include <array>
#include <string_view>

// The table's columns, in the order of a line's fields.
constexpr std::array<const char*, 4> COLUMN_NAMES{"directory", "name", "date", "description"};

// The four fields of one line of a database import file, in the file's order.
struct entry_fields {
    std::array<std::string_view, COLUMN_NAMES.size()> text;
};

// Why a line cannot be loaded; `none` for a line that was cut.
enum class line_fault {
    none,
    no_line_end,             // the last line, or a line cut by a Ctrl-Z, without its CR LF
    line_feed_without_cr,    // LF alone
    nul_byte,                // a NUL anywhere in the line
    not_four_quoted_fields,  // anything else that is not "a","b","c","d" CR LF (or ,"b",...)
    directory_not_win3,      // a directory neither empty nor beginning with win3
};

struct cut_line_result {
    line_fault fault;
    entry_fields fields;  // views into the line; meaningful only when fault is none
};

// Cuts one decoded line, its text up to and including its LF, into its four
// fields: the directory is the text between the opening quote and the first
// "," behind it (empty, with no quotes, when the line begins with ,"), the
// next two "," end the name and the date, and the description runs to the
// quote before the CR LF.
cut_line_result cut_line(std::string_view line);

// The fault as the loader's refusal says it ("is not four quoted fields").
std::string_view describe(line_fault fault);
