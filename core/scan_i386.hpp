#pragma once

// The scans of the line path on a 386, as DOS runs it: a line's end found
// in one pass over 32-bit groups, the processor's widest, that marks every
// control byte at once, the line then left where it lies; the string
// instructions for the searches and copies that remain, where a loop takes
// five instructions a byte and a call to the string functions a dozen more;
// and the words of an entry in 32-bit groups. Each gives what its portable
// counterpart gives for the same bytes.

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

// The position in its group of the first byte that `marks` (not zero)
// marks, each mark a byte's high bit: two tests, where BSF takes 10 clocks
// and 3 more for each bit below the mark on a 386.
inline std::size_t first_marked(byte_group marks)
{
    if ((marks & 0x8080u) != 0)
        return (marks & 0x80u) != 0 ? 0 : 1;
    return (marks & 0x800000u) != 0 ? 2 : 3;
}

// The bytes below this are the ones the reading looks at: CR, LF and Ctrl-Z
// among them, and in any group without one the scan takes four bytes at
// once.
constexpr unsigned CONTROL_LIMIT = 0x1b;

// The high bit of each byte of `group` below `limit` (at most 0x80), and
// perhaps of bytes behind such a byte, which the subtraction borrows from:
// the first mark is exact, any later one must be tested. Three operations
// fewer than portable_scan::bytes_below, on every group of every line.
constexpr byte_group marks_from_first_below(byte_group group, unsigned limit)
{
    constexpr byte_group EACH_BYTE = portable_scan::EACH_BYTE<byte_group>;
    return (group - limit * EACH_BYTE) & ~group & (0x80 * EACH_BYTE);
}

// What find_line_end gives for unread bytes that are all text of a line that
// the next load goes on with: fewer than a piece's, and no CR, LF, Ctrl-Z or
// NUL among them. The reading can carry them without looking at them again.
constexpr std::size_t LINE_GOES_ON = ~std::size_t{0};

// Returns portable_scan::find_line_end(unread), or 0 when the bytes before
// the piece's end hold a Ctrl-Z or a NUL, or LINE_GOES_ON, looking at each
// byte once, four at a time, up to the group that holds the piece's end.
// The first PIECE_LIMIT bytes must be readable, also those behind the end
// of `unread`.
inline std::size_t find_line_end(std::string_view unread)
{
    static_assert(PIECE_LIMIT % sizeof(byte_group) == 0);
    const char* const text = unread.data();
    const std::size_t window = std::min(unread.size(), PIECE_LIMIT - 1);
    for (std::size_t group = 0; group < window; group += sizeof(byte_group)) {
        auto marks = marks_from_first_below(portable_scan::load_group<byte_group>(text + group),
                                            CONTROL_LIMIT);
        // Nearly every group holds none: the loop for them stays short.
        if (__builtin_expect(marks == 0, 1))
            continue;
        for (; marks != 0; marks &= marks - 1) {
            const std::size_t at = group + first_marked(marks);
            if (at >= window)
                break;
            // The first CR or LF: a line's end when it is a CR before an LF
            // within the window, else a piece for the general path, as is a
            // piece with a Ctrl-Z, which ends the text, or a NUL, which ends
            // the piece's text before the piece.
            if (text[at] == CARRIAGE_RETURN)
                return at + 1 < window && text[at + 1] == LINE_FEED ? at + 2 : 0;
            if (text[at] == LINE_FEED || text[at] == END_OF_TEXT || text[at] == '\0')
                return 0;
        }
    }
    // No CR, LF, Ctrl-Z or NUL: the head of a longer line when the window is
    // a piece's, else the bytes a load ends inside a line with.
    return window == PIECE_LIMIT - 1 ? window : LINE_GOES_ON;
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

// The end of the word at `from` of the piece: its first byte at or after
// `from` in is_index_space, or its first NUL, which lies within it. The
// piece is passed over in four-byte groups, up to the first byte below 0x21:
// the group of the NUL ends the search, so that no group needs a bound. A
// mark that is not the first of its group may be false (a '!' behind a
// marked byte): each is tested.
inline std::size_t word_end(std::span<const char, PIECE_LIMIT> piece, std::size_t from)
{
    static_assert(PIECE_LIMIT % sizeof(byte_group) == 0);
    static_assert(std::endian::native == std::endian::little);
    const auto marks_below_word = [&piece](std::size_t group) {
        return marks_from_first_below(portable_scan::load_group<byte_group>(piece.data() + group),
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
        const std::size_t at = group + first_marked(marks);
        if (piece[at] == '\0' || is_index_space(piece[at]))
            return at;
        // A control byte that is neither belongs to the word.
        from = at + 1;
    }
}

// The parts of the entry piece whose text `piece` holds up to its first
// NUL, which lies within it, at `text_size` unless that is
// UNKNOWN_TEXT_SIZE. Each scan stops at the NUL, so the text's end, when
// unknown, is searched for only from where the remaining text starts.
// Compiled into the entry rule, its one caller: a call costs a 386 its
// frame and the rule's registers, about 60 clocks.
[[gnu::always_inline]] inline word_boundaries
find_word_boundaries(std::span<const char, PIECE_LIMIT> piece, std::size_t text_size)
{
    // The first byte at or after `from` not in is_index_space: the text's
    // NUL is not, so that the scan needs no bound. One test a byte, and the
    // jump back only while the run goes on.
    const auto end_of_spaces = [&piece](std::size_t from) {
        const char* at = piece.data() + from;
        while (is_index_space(*at))
            ++at;
        return static_cast<std::size_t>(at - piece.data());
    };
    word_boundaries words;
    words.first_word_end = word_end(piece, 0);
    words.second_word_start = end_of_spaces(words.first_word_end);
    words.second_word_end = word_end(piece, words.second_word_start);
    words.remaining_start = end_of_spaces(words.second_word_end);
    words.text_end = text_size != UNKNOWN_TEXT_SIZE
        ? text_size
        : words.remaining_start + i386_string::text_length(piece.data() + words.remaining_start);
    return words;
}

using portable_scan::find_directory_field;

// The scans of the run's loop.
struct line_scans {
    // find_line_end takes no piece with a Ctrl-Z: a load is searched for
    // one only when a piece is not taken at once.
    static constexpr bool TAKES_NO_END_OF_TEXT = true;
    // Nor one with a NUL: a piece it takes is all text.
    static constexpr bool TAKES_NO_NUL = true;
    // A whole line is left where it lies, its CR LF made its LF and a NUL:
    // the rules take their parts from there.
    static constexpr bool TAKES_LINE_IN_PLACE = true;
    static constexpr auto find_line_end = i386_scan::find_line_end;
    static constexpr std::size_t LINE_GOES_ON = i386_scan::LINE_GOES_ON;
    static constexpr auto copy_to_first_line_feed = i386_scan::copy_to_first_line_feed;
};

}  // namespace i386_scan
