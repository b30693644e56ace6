#pragma once

// The scans of the line path on a 386, as DOS runs it: the string
// instructions for the searches and the copies, where a loop takes five
// instructions a byte and a call to the string functions a dozen more, and
// the words of an entry in 32-bit groups, the processor's widest. Each gives
// what its portable counterpart gives for the same bytes.

#include "i386_string.hpp"
#include "scan_portable.hpp"
#include "text_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace i386_scan {

// A fixed move is a call of the sized copy here: no faster, and bigger.
constexpr bool HAS_VECTOR_MOVES = false;

// Copies `size` bytes from `from` to `out`, which do not overlap, in place:
// a call of the sized copy costs more than most of the texts it copies.
inline void copy_bytes(char* out, const char* from, std::size_t size)
{
    // The fixed texts of a record are a few moves of their known size.
    if (__builtin_constant_p(size) && size <= 8)
        std::memcpy(out, from, size);
    else
        i386_string::copy_bytes(out, from, size);
}

// Four bytes of text as one number, to test them all at once.
using byte_group = std::uint32_t;

// The position of the first byte among the `count` at `bytes` equal to
// `value`, or `count` when there is none.
inline std::size_t position_of(const char* bytes, char value, std::size_t count)
{
    const char* const found = i386_string::find_byte(bytes, value, count);
    return found == nullptr ? count : static_cast<std::size_t>(found - bytes);
}

// What portable_scan::find_line_end gives, by the same searches.
inline std::size_t find_line_end(std::string_view unread)
{
    const char* const text = unread.data();
    const std::size_t window = std::min(unread.size(), PIECE_LIMIT - 1);
    const std::size_t line_feed = position_of(text, LINE_FEED, window);
    if (line_feed == window)
        return window == PIECE_LIMIT - 1 && position_of(text, CARRIAGE_RETURN, window) == window
            ? window
            : 0;
    if (line_feed == 0 || text[line_feed - 1] != CARRIAGE_RETURN)
        return 0;
    return position_of(text, CARRIAGE_RETURN, line_feed - 1) == line_feed - 1 ? line_feed + 1 : 0;
}

// Returns find_line_end(unread), and when it is not 0 copies the first
// PIECE_LIMIT bytes of the buffer at `unread` to `piece`. Those bytes must
// be readable, also those behind the end of `unread`.
inline std::size_t copy_line_piece(std::string_view unread, std::span<char, PIECE_LIMIT> piece)
{
    const std::size_t line_size = find_line_end(unread);
    if (line_size != 0)
        i386_string::copy_bytes(piece.data(), unread.data(), piece.size());
    return line_size;
}

// The position of the first Ctrl-Z of `load`, or its size when it has none.
inline std::size_t find_end_of_text(std::string_view load)
{
    return position_of(load.data(), END_OF_TEXT, load.size());
}

// Copies `text` to `out` and returns the position of its first LF, or its
// size when it has none.
inline std::size_t copy_to_first_line_feed(std::string_view text, char* out)
{
    i386_string::copy_bytes(out, text.data(), text.size());
    return position_of(text.data(), LINE_FEED, text.size());
}

// The end of the word at `from` of the piece's copy: its first byte at or
// after `from` in is_index_space, or the copy's first NUL, which lies within
// it. The copy is passed over in the four-byte groups it is made of, up to
// the first byte below 0x21: the group of the NUL ends the search, so that
// no group needs a bound.
inline std::size_t word_end(std::span<const char, PIECE_LIMIT> copy, std::size_t from)
{
    static_assert(PIECE_LIMIT % sizeof(byte_group) == 0);
    static_assert(std::endian::native == std::endian::little);
    const auto marks_below_word = [&copy](std::size_t group) {
        return portable_scan::bytes_below(
            portable_scan::load_group<byte_group>(copy.data() + group),
            portable_scan::ABOVE_INDEX_SPACE);
    };
    for (;;) {
        std::size_t group = from & ~(sizeof(byte_group) - 1);
        // The bytes of the first group before `from` are no part of the word.
        auto marks = marks_below_word(group) & (~byte_group{0} << (8 * (from - group)));
        while (marks == 0) {
            group += sizeof(byte_group);
            marks = marks_below_word(group);
        }
        const std::size_t at = group + portable_scan::first_marked(marks);
        if (copy[at] == '\0' || is_index_space(copy[at]))
            return at;
        // A control byte that is neither belongs to the word.
        from = at + 1;
    }
}

// The parts of the entry piece whose text `piece` holds up to its first
// NUL, which lies within it. Each scan stops at the NUL, so the text's end
// is searched for only from where the remaining text starts.
inline word_boundaries find_word_boundaries(std::span<const char, PIECE_LIMIT> piece)
{
    word_boundaries words;
    const std::string_view from_start(piece.data(), piece.size());
    words.first_word_end = word_end(piece, 0);
    words.second_word_start = portable_scan::end_of_spaces(from_start, words.first_word_end);
    words.second_word_end = word_end(piece, words.second_word_start);
    words.remaining_start = portable_scan::end_of_spaces(from_start, words.second_word_end);
    words.text_end = words.remaining_start
        + i386_string::text_length(piece.data() + words.remaining_start);
    return words;
}

using portable_scan::find_directory_field;

// The scans of the run's loop.
struct line_scans {
    static constexpr auto copy_line_piece = i386_scan::copy_line_piece;
    static constexpr auto copy_to_first_line_feed = i386_scan::copy_to_first_line_feed;
};

}  // namespace i386_scan
