#pragma once

// The conversion run shared by both programs: banner, names, one pass over
// the source index, one output line per record.

#include "text_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// How a process ends. The README lists the same table.
enum class exit_status : int {
    completed = 0,        // the whole source was converted and written
    wrong_arguments = 1,  // more than two names on the command line
    cannot_open = 2,      // a name was too long, missing, or a file could not be opened
    input_output = 3,     // reading the source or writing the output failed
};

// The run's buffer for the current piece and for the field or record a rule
// writes in its place. Every layout's longest result fits, with its NUL.
constexpr std::size_t LINE_BUFFER_SIZE = 160;

// The run's copy of the last directory field: the longest field of any
// layout (80 bytes) and its NUL.
constexpr std::size_t DIRECTORY_FIELD_SIZE = 81;

// The longest line pattern: the run keeps an output line's text around its
// directory field in a buffer of fixed size. Each layout asserts that its
// pattern fits.
constexpr std::size_t LINE_PATTERN_LIMIT = 16;

// Rewrites the piece held in the line buffer in place, or leaves it empty
// when there is nothing to keep; a NUL ends the result.
using layout_rule = void (*)(std::span<char, LINE_BUFFER_SIZE> line_buffer);

// The same rewrite of a piece that lies elsewhere, `piece` (a NUL within
// its bytes), into the line buffer, returning the result's size: the form a
// program's own loop calls, which would otherwise search the line buffer for
// the NUL that the rule has just written, and copy the piece into it, or the
// rule copy it out of its way. `text_size` is the size of the piece's text,
// its bytes before its first NUL, where the reading knows it, or
// UNKNOWN_TEXT_SIZE: a rule need not search for what the reading found.
using sized_layout_rule = std::size_t (*)(std::span<const char, PIECE_LIMIT> piece,
                                          std::size_t text_size,
                                          std::span<char, LINE_BUFFER_SIZE> line_buffer);

// A layout's rule made from its sized form: the piece's copy as its source.
template <sized_layout_rule RULE>
void without_size(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    std::array<char, PIECE_LIMIT> piece;
    std::copy_n(line_buffer.begin(), PIECE_LIMIT, piece.begin());
    piece.back() = '\0';
    RULE(piece, UNKNOWN_TEXT_SIZE, line_buffer);
}

// What tells the two programs apart.
struct record_layout {
    std::string_view title_line;    // first banner line, with its line end
    layout_rule format_directory;   // header piece -> quoted directory field, or empty
    layout_rule format_entry;       // entry piece -> record, or empty
    std::string_view line_pattern;  // output line: "%s" for the directory field, then the record
};

// The sized forms of a program's own layout's two rules.
struct sized_rules {
    sized_layout_rule format_directory;
    sized_layout_rule format_entry;
};

// Runs one whole conversion with `layout`. `arguments` are the process's,
// its own name first. Prints every message on standard output and returns
// the status the process ends with; every file is closed by then.
exit_status run_conversion(std::span<char* const> arguments, const record_layout& layout);

// The same run with `LAYOUT`, a constant layout: a program's own, whose
// rules, in their sized forms `RULES`, are then compiled into the run's
// loop. Instantiated where the layout is defined (piece_loop.hpp).
template <const record_layout& LAYOUT, const sized_rules& RULES>
exit_status run_conversion(std::span<char* const> arguments);

class text_stream;

// The run's loop over the pieces of the source, compiled for a layout's
// rules or calling them through the layout.
using piece_loop = void (*)(text_stream& source, text_stream& output, const record_layout& layout);

// The run of both forms above, with `convert_pieces` as its loop.
exit_status run_conversion_with(std::span<char* const> arguments, const record_layout& layout,
                                piece_loop convert_pieces);
