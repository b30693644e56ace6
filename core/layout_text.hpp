#pragma once

// What both record layouts build their rules from: a scratch copy of the
// piece, scans over its text that all stop at the end of that text, and a
// writer that never runs past the caller's line buffer.

#include "conversion.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// Found byte for byte, first occurrence, in header pieces.
constexpr std::string_view DIRECTORY_MARKER = "win3";

// A shorter piece, its line feed counted, yields nothing.
constexpr std::size_t MINIMUM_PIECE = 5;

// Copies the piece held in `line_buffer` (its text up to the first NUL, at
// most 79 bytes) and a NUL into `scratch`, and returns the copied text.
template <std::size_t N>
std::string_view copy_piece(std::span<const char, LINE_BUFFER_SIZE> line_buffer,
                            std::array<char, N>& scratch)
{
    static_assert(N >= PIECE_LIMIT);
    // A copy of fixed size is a few moves, and the NUL is then found once,
    // by a search that needs no bound: the copy ends with one.
    std::ranges::copy(line_buffer.first<PIECE_LIMIT>(), scratch.begin());
    scratch[PIECE_LIMIT - 1] = '\0';
    return {scratch.data(), std::strlen(scratch.data())};
}

// Each scan takes from the front of `rest`, the text still to be read. They
// and the writer below run for every byte of every entry, so they are inline.

namespace layout_scan {

inline std::string_view take_until_position(std::string_view& rest, std::size_t position)
{
    const auto taken = rest.substr(0, position);
    rest.remove_prefix(taken.size());
    return taken;
}

// Eight bytes of text as one number, to test them all at once.
using byte_group = std::uint64_t;
constexpr byte_group EACH_BYTE = 0x0101010101010101;

inline byte_group load_group(const char* bytes)
{
    byte_group group;
    std::memcpy(&group, bytes, sizeof group);
    return group;
}

// The high bit of each byte of `group` whose value is below `limit` (at
// most 0x80), set for that byte alone: no carry crosses from one to another.
constexpr byte_group bytes_below(byte_group group, unsigned limit)
{
    const byte_group raised = (group & (0x7f * EACH_BYTE)) + (0x80 - limit) * EACH_BYTE;
    return ~(raised | group) & (0x80 * EACH_BYTE);
}

// The position in memory of the first byte that `marks` (not zero) marks.
constexpr std::size_t first_marked(byte_group marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// Every byte of is_index_space is below this: a group without such a byte
// holds no whitespace.
constexpr unsigned ABOVE_INDEX_SPACE = 0x21;
static_assert([] {
    for (unsigned byte = ABOVE_INDEX_SPACE; byte < 256; ++byte) {
        if (is_index_space(static_cast<char>(byte)))
            return false;
    }
    return true;
}());

// The length of the word that starts `text`: its bytes before the first one
// in is_index_space. Words are passed over eight bytes at a time up to the
// first byte that may be whitespace.
inline std::size_t word_length(std::string_view text)
{
    std::size_t length = 0;
    while (length + sizeof(byte_group) <= text.size()) {
        const auto marks = bytes_below(load_group(text.data() + length), ABOVE_INDEX_SPACE);
        if (marks == 0) {
            length += sizeof(byte_group);
            continue;
        }
        length += first_marked(marks);
        if (is_index_space(text[length]))
            return length;
        // A control byte that is not whitespace belongs to the word.
        ++length;
    }
    while (length < text.size() && !is_index_space(text[length]))
        ++length;
    return length;
}

}  // namespace layout_scan

// Takes bytes while they are not in is_index_space: one word.
inline std::string_view take_word(std::string_view& rest)
{
    return layout_scan::take_until_position(rest, layout_scan::word_length(rest));
}

// Passes over every byte in is_index_space. The text of a scratch copy is
// followed by its NUL, which is not whitespace: the scan needs no bound.
inline void skip_spaces(std::string_view& rest)
{
    std::size_t length = 0;
    while (is_index_space(rest.data()[length]))
        ++length;
    rest.remove_prefix(length);
}

// The size of `rest` without the line feed that ends a whole line's piece:
// a piece holds a line feed only as its last byte.
inline std::size_t size_before_line_feed(std::string_view rest)
{
    return rest.size() - (rest.ends_with(LINE_FEED) ? 1 : 0);
}

// Takes the rest of a piece but its line feed, which stays in `rest`.
inline std::string_view take_until_line_feed(std::string_view& rest)
{
    return layout_scan::take_until_position(rest, size_before_line_feed(rest));
}

// Takes bytes up to the first line feed or space; a tab does not end it.
inline std::string_view take_until_line_feed_or_space(std::string_view& rest)
{
    return layout_scan::take_until_position(rest,
                                            std::min(rest.find(' '), size_before_line_feed(rest)));
}

// Writes a result into a line buffer from its first byte. Every result of
// the layouts fits the buffer, as each layout asserts at compile time: no
// write is checked again.
class result_writer {
public:
    explicit result_writer(std::span<char, LINE_BUFFER_SIZE> line_buffer)
        : line_buffer(line_buffer)
    {
    }

    void put(std::string_view text)
    {
        copy_text(text, line_buffer.data() + used);
        used += text.size();
    }

    // Terminates what was written; with nothing written, the empty result.
    void finish() { line_buffer[used] = '\0'; }

private:
    std::span<char, LINE_BUFFER_SIZE> line_buffer;
    std::size_t used = 0;
};

// The fixed text a record writes around the three parts of an entry piece.
struct record_shape {
    std::string_view before_first_word;
    std::string_view after_first_word;
    std::string_view after_second_word;
    std::string_view after_remaining_text;

    // The longest record: the fixed text around every byte of a piece, as a
    // 79-byte piece of one word (the head of a longer line) gives.
    constexpr std::size_t longest_record() const
    {
        return before_first_word.size() + after_first_word.size() + after_second_word.size()
            + after_remaining_text.size() + PIECE_LIMIT - 1;
    }
};

// The longest directory field of a rule that starts `skipped` bytes after
// the marker: two quotes around a 79-byte piece less its "*".
constexpr std::size_t longest_directory_field(std::size_t skipped)
{
    return 2 + PIECE_LIMIT - 2 - skipped;
}

// Rewrites the entry piece in `line_buffer` into its record: the first word
// (up to whitespace, empty when the piece starts with it), the second word,
// and the remaining text up to the line feed, between the shape's texts.
// Runs of whitespace between the parts are passed over; a part the piece
// lacks is empty. A piece of fewer than five bytes gives the empty text.
// `SCRATCH_SIZE` is the size of the rule's copy of the piece; the shape is a
// constant, so that its texts are copied as constants.
template <const record_shape& SHAPE, std::size_t SCRATCH_SIZE>
void format_entry_record(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    // The record, and its NUL or the line pattern's text that the run puts
    // behind it, end before the line buffer's last byte.
    static_assert(SHAPE.longest_record() + LINE_PATTERN_LIMIT < LINE_BUFFER_SIZE);
    std::array<char, SCRATCH_SIZE> scratch;
    std::string_view rest = copy_piece(line_buffer, scratch);
    result_writer result(line_buffer);
    if (rest.size() < MINIMUM_PIECE)
        return result.finish();
    result.put(SHAPE.before_first_word);
    result.put(take_word(rest));
    result.put(SHAPE.after_first_word);
    skip_spaces(rest);
    result.put(take_word(rest));
    result.put(SHAPE.after_second_word);
    skip_spaces(rest);
    result.put(take_until_line_feed(rest));
    result.put(SHAPE.after_remaining_text);
    result.finish();
}

// Rewrites the header piece in `line_buffer` into its quoted directory field:
// the text that starts `SKIPPED` bytes after the first DIRECTORY_MARKER and
// ends before the next line feed or space, or the end of the text. A piece
// of fewer than five bytes or without the marker gives the empty text. The
// longest field fits the run's copy of it, as the template asserts.
template <std::size_t SKIPPED>
void format_directory_field(std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    static_assert(longest_directory_field(SKIPPED) < DIRECTORY_FIELD_SIZE);
    std::array<char, PIECE_LIMIT> scratch;
    std::string_view rest = copy_piece(line_buffer, scratch);
    result_writer result(line_buffer);
    const auto marker = rest.find(DIRECTORY_MARKER);
    if (rest.size() < MINIMUM_PIECE || marker == std::string_view::npos)
        return result.finish();
    rest.remove_prefix(std::min(rest.size(), marker + SKIPPED));
    result.put("\"");
    result.put(take_until_line_feed_or_space(rest));
    result.put("\"");
    result.finish();
}
