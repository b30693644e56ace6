#pragma once

// The scans of the line path sixteen bytes at a time, with the SSE2
// instructions that every x86-64 processor has. Each gives what its portable
// counterpart gives for the same bytes.

#include "scan_portable.hpp"
#include "text_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <span>
#include <string_view>

namespace sse2_scan {

constexpr std::size_t BLOCK = 16;
static_assert(PIECE_LIMIT % BLOCK == 0);

inline __m128i load_block(const char* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// All ones in each byte of `block` equal to `value`.
inline __m128i equal_bytes(__m128i block, char value)
{
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(value));
}

// One bit for each byte of `marks` that is all ones, the first byte lowest.
inline unsigned marked_bytes(__m128i marks)
{
    return static_cast<unsigned>(_mm_movemask_epi8(marks));
}

// One bit for each byte of `block` equal to `value`, the first byte lowest.
inline unsigned bytes_equal(__m128i block, char value)
{
    return marked_bytes(equal_bytes(block, value));
}

// One bit for each byte of `block` in is_index_space: 0x09 to 0x0D, which
// lie within four of 0x09, and 0x20.
inline unsigned index_spaces(__m128i block)
{
    const __m128i above_tab = _mm_sub_epi8(block, _mm_set1_epi8(0x09));
    const __m128i control_space = _mm_cmpeq_epi8(
        _mm_min_epu8(above_tab, _mm_set1_epi8(0x0d - 0x09)), above_tab);
    const __m128i space = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control_space, space)));
}

// What portable_scan::find_line_end gives. The first PIECE_LIMIT bytes
// from the start of `unread` must be readable, also those behind its end,
// which are not looked at.
inline std::size_t find_line_end(std::string_view unread)
{
    const std::size_t window = std::min(unread.size(), PIECE_LIMIT - 1);
    for (std::size_t at = 0; at < window; at += BLOCK) {
        const __m128i block = load_block(unread.data() + at);
        const unsigned line_end_bytes = marked_bytes(
            _mm_or_si128(equal_bytes(block, LINE_FEED), equal_bytes(block, CARRIAGE_RETURN)));
        if (line_end_bytes == 0)
            continue;
        // The first CR or LF must be the CR of the line's CR LF, or lie
        // behind the head of a longer line.
        const std::size_t first = at + static_cast<std::size_t>(std::countr_zero(line_end_bytes));
        if (first >= window)
            break;
        return first + 1 < window && unread[first] == CARRIAGE_RETURN
                && unread[first + 1] == LINE_FEED
            ? first + 2
            : 0;
    }
    return window == PIECE_LIMIT - 1 ? window : 0;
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

inline void store_block(char* bytes, __m128i block)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}

// Copies `text` to `out` and returns the position of its first LF, or its
// size when it has none: one pass, sixteen bytes at a time, the last block
// overlapping the one before, so that nothing is written past the copy.
inline std::size_t copy_to_first_line_feed(std::string_view text, char* out)
{
    const std::size_t size = text.size();
    if (size < BLOCK)
        return portable_scan::copy_to_first_line_feed(text, out);
    const std::size_t last = size - BLOCK;
    std::size_t at = 0;
    unsigned line_feeds = 0;
    for (; at < last; at += BLOCK) {
        const __m128i block = load_block(text.data() + at);
        store_block(out + at, block);
        line_feeds = bytes_equal(block, LINE_FEED);
        if (line_feeds != 0)
            break;
    }
    if (line_feeds == 0) {
        // The bytes that the last block shares with the one before held no
        // LF: the first one it marks is the text's first.
        const __m128i block = load_block(text.data() + last);
        store_block(out + last, block);
        line_feeds = bytes_equal(block, LINE_FEED);
        return line_feeds == 0 ? size
                               : last + static_cast<std::size_t>(std::countr_zero(line_feeds));
    }
    std::memcpy(out + at + BLOCK, text.data() + at + BLOCK, size - at - BLOCK);
    return at + static_cast<std::size_t>(std::countr_zero(line_feeds));
}

// The marks of a piece's 80 bytes, one bit for each, in two words.
struct piece_marks {
    std::uint64_t low;   // bytes 0 to 63
    std::uint64_t high;  // bytes 64 to 79
};

// The position of the first byte at or after `from` (at most 79) that
// `marks` marks, which there must be before byte 80.
inline std::size_t next_marked(piece_marks marks, std::size_t from)
{
    if (from < 64) {
        if (const std::uint64_t low = marks.low & (~std::uint64_t{0} << from); low != 0)
            return static_cast<std::size_t>(std::countr_zero(low));
        from = 64;
    }
    return 64
        + static_cast<std::size_t>(
               std::countr_zero(marks.high & (~std::uint64_t{0} << (from - 64))));
}

// The parts of a piece whose whitespace and NULs `spaces` and `ends` mark,
// up to and including its first NUL: read off the marks.
inline word_boundaries boundaries_from_marks(piece_marks spaces, piece_marks ends)
{
    // A word ends at whitespace or at the NUL; a run of whitespace ends at
    // anything else, the NUL included, so that no scan passes the text.
    const piece_marks word_ends{spaces.low | ends.low, spaces.high | ends.high};
    const piece_marks others{~spaces.low, ~spaces.high};
    word_boundaries words;
    words.text_end = next_marked(ends, 0);
    words.first_word_end = next_marked(word_ends, 0);
    words.second_word_start = next_marked(others, words.first_word_end);
    words.second_word_end = next_marked(word_ends, words.second_word_start);
    words.remaining_start = next_marked(others, words.second_word_end);
    return words;
}

// The marks of the bytes of `piece` that `marks_of` marks in a block, and of
// its NULs, in one pass that stops at the block of the first NUL, which
// lies within it.
template <class MARKS_OF>
inline void mark_up_to_first_nul(std::span<const char, PIECE_LIMIT> piece, MARKS_OF marks_of,
                                 piece_marks& marked, piece_marks& ends)
{
    marked = {0, 0};
    ends = {0, 0};
    for (std::size_t at = 0; at < PIECE_LIMIT; at += BLOCK) {
        const __m128i block = load_block(piece.data() + at);
        const std::uint64_t block_marked = marks_of(block);
        const std::uint64_t block_ends = bytes_equal(block, '\0');
        if (at < 64) {
            marked.low |= block_marked << at;
            ends.low |= block_ends << at;
        } else {
            marked.high = block_marked;
            ends.high = block_ends;
        }
        if (block_ends != 0)
            break;
    }
}

// The parts of the entry piece whose text `piece` holds up to its first
// NUL, which lies within it: the whitespace and the NULs are marked, and the
// boundaries read off the marks.
inline word_boundaries find_word_boundaries(std::span<const char, PIECE_LIMIT> piece)
{
    piece_marks spaces;
    piece_marks ends;
    mark_up_to_first_nul(piece, index_spaces, spaces, ends);
    return boundaries_from_marks(spaces, ends);
}

// What portable_scan::find_directory_field gives. The spaces and the NULs
// of the copy are marked; the marker is found by four loads a block, one at
// each of its bytes' offsets, the last block from byte 61, so that no load
// passes the copy.
inline directory_bounds find_directory_field(std::span<const char, PIECE_LIMIT> copy,
                                             std::size_t skipped)
{
    static_assert(DIRECTORY_MARKER.size() == 4);
    piece_marks spaces;
    piece_marks ends;
    mark_up_to_first_nul(
        copy, [](__m128i block) { return bytes_equal(block, ' '); }, spaces, ends);
    // The field ends at a space or, at the latest, at the NUL.
    const piece_marks stops{spaces.low | ends.low, spaces.high | ends.high};
    const std::size_t text_end = next_marked(ends, 0);
    constexpr std::size_t LAST_BLOCK = PIECE_LIMIT - BLOCK - (DIRECTORY_MARKER.size() - 1);
    std::size_t marker = text_end;
    for (const std::size_t at : {std::size_t{0}, BLOCK, 2 * BLOCK, 3 * BLOCK, LAST_BLOCK}) {
        if (at >= text_end)
            break;
        const char* const bytes = copy.data() + at;
        const unsigned found = marked_bytes(
            _mm_and_si128(_mm_and_si128(equal_bytes(load_block(bytes), DIRECTORY_MARKER[0]),
                                        equal_bytes(load_block(bytes + 1), DIRECTORY_MARKER[1])),
                          _mm_and_si128(equal_bytes(load_block(bytes + 2), DIRECTORY_MARKER[2]),
                                        equal_bytes(load_block(bytes + 3), DIRECTORY_MARKER[3]))));
        if (found != 0) {
            marker = at + static_cast<std::size_t>(std::countr_zero(found));
            break;
        }
    }
    // A marker that the text does not hold whole lies behind its NUL.
    if (marker + DIRECTORY_MARKER.size() > text_end)
        return {text_end, false, 0, 0};
    const std::size_t start = std::min(text_end, marker + skipped);
    const bool ends_with_line_feed = start < text_end && copy[text_end - 1] == LINE_FEED;
    return {text_end, true, start,
            std::min(next_marked(stops, start), text_end - (ends_with_line_feed ? 1 : 0))};
}

}  // namespace sse2_scan
