#pragma once

// The scans of the line path one byte or eight bytes at a time, in portable
// code: the path of DOS and of any host without a scan of its own, and the
// reference that every faster scan must agree with.

#include "text_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// Where the parts of an entry piece lie in its text, as positions from its
// first byte: the first word, the second word, and the remaining text, each
// part's runs of whitespace in front of it passed over; a part the piece
// lacks is empty at the end of the text.
struct word_boundaries {
    std::size_t text_end;           // the piece's first NUL
    std::size_t first_word_end;     // the first word starts the text
    std::size_t second_word_start;  // the second word ends at second_word_end
    std::size_t second_word_end;
    std::size_t remaining_start;  // the remaining text runs to text_end
};

// Where a header piece's directory field lies in its text, the bytes before
// the first NUL of its copy: from some bytes after the first
// DIRECTORY_MARKER, or the text's end, to the first space behind that, or
// the text's end less its LF.
struct directory_bounds {
    std::size_t text_end;  // the copy's first NUL
    bool has_marker;       // the text holds DIRECTORY_MARKER; else no field
    std::size_t start;     // the field runs from start to end
    std::size_t end;
};

namespace portable_scan {

// Moves of a fixed 16 bytes pay only where they are one vector move each.
constexpr bool HAS_VECTOR_MOVES = false;

// Copies `size` bytes from `from` to `out`, which do not overlap.
inline void copy_bytes(char* out, const char* from, std::size_t size)
{
    if (size > 0)
        std::memcpy(out, from, size);
}

// Eight bytes of text as one number, to test them all at once; a processor
// with narrower registers takes groups of its own width.
using byte_group = std::uint64_t;

// The group of `GROUP`'s width with each byte 1.
template <class GROUP>
constexpr GROUP EACH_BYTE = static_cast<GROUP>(~GROUP{0} / 0xff);

template <class GROUP = byte_group>
inline GROUP load_group(const char* bytes)
{
    GROUP group;
    std::memcpy(&group, bytes, sizeof group);
    return group;
}

// The high bit of each byte of `group` whose value is below `limit` (at
// most 0x80), set for that byte alone: no carry crosses from one to another.
template <class GROUP>
constexpr GROUP bytes_below(GROUP group, unsigned limit)
{
    const GROUP raised = (group & (0x7f * EACH_BYTE<GROUP>)) + (0x80 - limit) * EACH_BYTE<GROUP>;
    return ~(raised | group) & (0x80 * EACH_BYTE<GROUP>);
}

// The position in memory of the first byte that `marks` (not zero) marks.
template <class GROUP>
constexpr std::size_t first_marked(GROUP marks)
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

// The position of the first byte at or after `from` that is not in
// is_index_space. The text is followed by its NUL, which is not
// whitespace: the scan needs no bound.
inline std::size_t end_of_spaces(std::string_view text, std::size_t from)
{
    while (is_index_space(text.data()[from]))
        ++from;
    return from;
}

// The bytes that the piece at the front of `unread` takes when the fast
// path of reading takes it whole: a line of at most 79 bytes with its CR
// LF, the CR counted, and no other CR; or the first 79 bytes of a longer
// line when they hold no CR or LF. 0 for any other text.
inline std::size_t find_line_end(std::string_view unread)
{
    const auto window = unread.substr(0, PIECE_LIMIT - 1);
    const auto line_feed = window.find(LINE_FEED);
    if (line_feed == std::string_view::npos)
        return window.size() == PIECE_LIMIT - 1
                && window.find(CARRIAGE_RETURN) == std::string_view::npos
            ? window.size()
            : 0;
    if (line_feed == 0 || unread[line_feed - 1] != CARRIAGE_RETURN)
        return 0;
    if (unread.substr(0, line_feed - 1).find(CARRIAGE_RETURN) != std::string_view::npos)
        return 0;
    return line_feed + 1;
}

// Returns find_line_end(unread), and when it is not 0 copies the first
// PIECE_LIMIT bytes of the buffer at `unread` to `piece`. Those bytes must
// be readable, also those behind the end of `unread`.
inline std::size_t copy_line_piece(std::string_view unread, std::span<char, PIECE_LIMIT> piece)
{
    const std::size_t line_size = find_line_end(unread);
    if (line_size != 0)
        std::memcpy(piece.data(), unread.data(), piece.size());
    return line_size;
}

// The position of the first Ctrl-Z of `load`, or its size when it has none.
inline std::size_t find_end_of_text(std::string_view load)
{
    return std::min(load.find(END_OF_TEXT), load.size());
}

// Copies `text` to `out` and returns the position of its first LF, or its
// size when it has none.
inline std::size_t copy_to_first_line_feed(std::string_view text, char* out)
{
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return std::min(text.find(LINE_FEED), text.size());
}

// The parts of the entry piece whose text `piece` holds up to its first
// NUL, which lies within it, at `text_size` unless that is
// UNKNOWN_TEXT_SIZE.
inline word_boundaries find_word_boundaries(std::span<const char, PIECE_LIMIT> piece,
                                            std::size_t text_size = UNKNOWN_TEXT_SIZE)
{
    const std::string_view text(
        piece.data(), text_size != UNKNOWN_TEXT_SIZE ? text_size : std::strlen(piece.data()));
    word_boundaries words;
    words.text_end = text.size();
    words.first_word_end = word_length(text);
    words.second_word_start = end_of_spaces(text, words.first_word_end);
    const std::string_view from_second_word(text.data() + words.second_word_start,
                                            text.size() - words.second_word_start);
    words.second_word_end = words.second_word_start + word_length(from_second_word);
    words.remaining_start = end_of_spaces(text, words.second_word_end);
    return words;
}

// The directory field of the header piece whose copy is `copy`, which holds
// a NUL, that starts `skipped` bytes after the marker.
inline directory_bounds find_directory_field(std::span<const char, PIECE_LIMIT> copy,
                                             std::size_t skipped)
{
    const std::string_view text(copy.data(), std::strlen(copy.data()));
    const auto marker = text.find(DIRECTORY_MARKER);
    if (marker == std::string_view::npos)
        return {text.size(), false, 0, 0};
    const auto start = std::min(text.size(), marker + skipped);
    const auto rest = text.substr(start);
    const auto before_line_feed = rest.size() - (rest.ends_with(LINE_FEED) ? 1 : 0);
    return {text.size(), true, start, start + std::min(rest.find(' '), before_line_feed)};
}

// The scans of the run's loop.
struct line_scans {
    // copy_line_piece may take a piece with a Ctrl-Z: each load is searched
    // for one as it is read.
    static constexpr bool TAKES_NO_END_OF_TEXT = false;
    // ... and one with a NUL, whose text ends before the piece does.
    static constexpr bool TAKES_NO_NUL = false;
    // A piece is copied out of the stream's buffer as it is found.
    static constexpr bool TAKES_LINE_IN_PLACE = false;
    static constexpr auto copy_line_piece = portable_scan::copy_line_piece;
    static constexpr auto copy_to_first_line_feed = portable_scan::copy_to_first_line_feed;
};

}  // namespace portable_scan
