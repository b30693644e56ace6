#pragma once

// The scans of reading and of the entry rule thirty-two bytes at a time,
// with the AVX2 instructions of the x86-64 processors that have them: a
// piece is then two or three blocks instead of up to five. Each gives what
// its portable counterpart gives for the same bytes. The processor is asked
// at start-up; the code is compiled for AVX2 function by function, so that
// the programs still run on every x86-64 processor.

#include "scan_portable.hpp"
#include "scan_sse2.hpp"
#include "text_bytes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cpuid.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <span>
#include <string_view>

namespace avx2_scan {

constexpr std::size_t BLOCK = 32;

// True when the processor has AVX2 and the system saves its registers.
[[gnu::target("xsave")]] inline bool processor_has_avx2()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0
        || (ecx & bit_AVX) == 0)
        return false;
    // The system must save the vector registers' upper halves: XCR0 bits 1 and 2.
    constexpr unsigned long long VECTOR_STATE = 0x6;
    if ((_xgetbv(0) & VECTOR_STATE) != VECTOR_STATE)
        return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}

// Asked once, before the run starts.
inline const bool AVAILABLE = processor_has_avx2();

[[gnu::target("avx2")]] inline __m256i load_block(const char* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// One bit for each byte of `block` equal to `value`, the first byte lowest.
[[gnu::target("avx2")]] inline std::uint32_t bytes_equal(__m256i block, char value)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(value))));
}

// For each value of a byte's low four bits, the byte of `bytes` with those
// bits, or a byte without them where `bytes` has none; twice, for each half
// of a block. `bytes` are below 0x80, no two with the same low bits.
constexpr std::array<char, BLOCK> by_low_bits(std::string_view bytes)
{
    std::array<char, BLOCK> table{};
    for (std::size_t at = 0; at < BLOCK; ++at) {
        const std::size_t low_bits = at % 16;
        table[at] = static_cast<char>(low_bits ^ 1);
        for (const char byte : bytes) {
            if ((static_cast<unsigned char>(byte) & 0x0f) == low_bits)
                table[at] = byte;
        }
    }
    return table;
}

// True when the bytes that `table` looks up as themselves are those of
// `has`: a byte from 0x80 looks up 0, which it is not.
template <class PREDICATE>
constexpr bool looks_up(const std::array<char, BLOCK>& table, PREDICATE has)
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool looked_up = byte < 0x80 && table[byte % 16] == static_cast<char>(byte);
        if (looked_up != has(static_cast<char>(byte)))
            return false;
    }
    return true;
}

constexpr auto INDEX_SPACE_BY_LOW_BITS = by_low_bits(" \t\n\v\f\r");
static_assert(looks_up(INDEX_SPACE_BY_LOW_BITS, is_index_space));
constexpr auto LINE_END_BY_LOW_BITS = by_low_bits("\r\n");
static_assert(looks_up(LINE_END_BY_LOW_BITS,
                       [](char byte) { return byte == CARRIAGE_RETURN || byte == LINE_FEED; }));

// One bit for each byte of `block` that `table` looks up as itself: one
// shuffle and one compare.
[[gnu::target("avx2")]] inline std::uint32_t bytes_looked_up(__m256i block,
                                                             const std::array<char, BLOCK>& table)
{
    const __m256i looked_up = _mm256_shuffle_epi8(load_block(table.data()), block);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(looked_up, block)));
}

// One bit for each byte of `block` in is_index_space.
[[gnu::target("avx2")]] inline std::uint32_t index_spaces(__m256i block)
{
    return bytes_looked_up(block, INDEX_SPACE_BY_LOW_BITS);
}

// One bit for each CR and LF of `block`.
[[gnu::target("avx2")]] inline std::uint32_t line_end_bytes(__m256i block)
{
    return bytes_looked_up(block, LINE_END_BY_LOW_BITS);
}

[[gnu::target("avx2")]] inline void store_block(char* bytes, __m256i block)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), block);
}

// What portable_scan::copy_line_piece does: three
// blocks, the last one from byte 48, each loaded once for the copy and
// the scan. The first PIECE_LIMIT bytes from the start of `unread` must be
// readable, also those behind its end, which are not looked at.
[[gnu::target("avx2")]] inline std::size_t copy_line_piece(std::string_view unread,
                                                           std::span<char, PIECE_LIMIT> piece)
{
    constexpr std::size_t LAST_BLOCK = PIECE_LIMIT - BLOCK;
    const __m256i front = load_block(unread.data());
    const __m256i middle = load_block(unread.data() + BLOCK);
    const __m256i back = load_block(unread.data() + LAST_BLOCK);
    const std::uint64_t stops = line_end_bytes(front)
        | std::uint64_t{line_end_bytes(middle)} << BLOCK;
    std::size_t first = static_cast<std::size_t>(std::countr_zero(stops));
    if (stops == 0) {
        // Bytes 64 to 79 are the back half of the last block.
        const std::uint32_t back_stops = line_end_bytes(back) >> (2 * BLOCK - LAST_BLOCK);
        first = 2 * BLOCK + static_cast<std::size_t>(std::countr_zero(back_stops | 1u << 16));
    }
    const std::size_t window = std::min(unread.size(), PIECE_LIMIT - 1);
    std::size_t taken = window;
    if (first < window) {
        // The first CR or LF must be the CR of the line's CR LF.
        if (first + 1 == window || unread[first] != CARRIAGE_RETURN
            || unread[first + 1] != LINE_FEED)
            return 0;
        taken = first + 2;
    } else if (window != PIECE_LIMIT - 1) {
        // The load ends before the piece does.
        return 0;
    }
    store_block(piece.data(), front);
    store_block(piece.data() + BLOCK, middle);
    store_block(piece.data() + LAST_BLOCK, back);
    return taken;
}

// What portable_scan::copy_to_first_line_feed does: one pass, thirty-two
// bytes at a time, the last block overlapping the one before, so that
// nothing is written past the copy; a text shorter than a block is left to
// the sixteen-byte copy.
[[gnu::target("avx2")]] inline std::size_t copy_to_first_line_feed(std::string_view text, char* out)
{
    const std::size_t size = text.size();
    if (size < BLOCK)
        return sse2_scan::copy_to_first_line_feed(text, out);
    const std::size_t last = size - BLOCK;
    std::size_t at = 0;
    std::uint32_t line_feeds = 0;
    for (; at < last; at += BLOCK) {
        const __m256i block = load_block(text.data() + at);
        store_block(out + at, block);
        line_feeds = bytes_equal(block, LINE_FEED);
        if (line_feeds != 0)
            break;
    }
    if (line_feeds == 0) {
        // The bytes that the last block shares with the one before held no
        // LF: the first one it marks is the text's first.
        const __m256i block = load_block(text.data() + last);
        store_block(out + last, block);
        line_feeds = bytes_equal(block, LINE_FEED);
        return line_feeds == 0 ? size
                               : last + static_cast<std::size_t>(std::countr_zero(line_feeds));
    }
    std::memcpy(out + at + BLOCK, text.data() + at + BLOCK, size - at - BLOCK);
    return at + static_cast<std::size_t>(std::countr_zero(line_feeds));
}

// All ones in each byte of the block at `bytes` that is a Ctrl-Z.
[[gnu::target("avx2")]] inline __m256i end_of_text_marks(const char* bytes)
{
    return _mm256_cmpeq_epi8(load_block(bytes), _mm256_set1_epi8(END_OF_TEXT));
}

// The marks of two blocks from `bytes` together.
[[gnu::target("avx2")]] inline __m256i end_of_text_marks_of_pair(const char* bytes)
{
    return _mm256_or_si256(end_of_text_marks(bytes), end_of_text_marks(bytes + BLOCK));
}

// The marks of the eight blocks from `bytes` together.
[[gnu::target("avx2")]] inline __m256i end_of_text_marks_of_eight(const char* bytes)
{
    return _mm256_or_si256(_mm256_or_si256(end_of_text_marks_of_pair(bytes),
                                           end_of_text_marks_of_pair(bytes + 2 * BLOCK)),
                           _mm256_or_si256(end_of_text_marks_of_pair(bytes + 4 * BLOCK),
                                           end_of_text_marks_of_pair(bytes + 6 * BLOCK)));
}

// What portable_scan::find_end_of_text gives. A whole load is tested at
// once, and nearly every load is whole and without a Ctrl-Z; any other
// is searched a block at a time, the last block overlapping the one before.
[[gnu::target("avx2")]] inline std::size_t find_end_of_text(std::string_view load)
{
    constexpr std::size_t WHOLE_LOAD = STREAM_BUFFER_SIZE;
    static_assert(WHOLE_LOAD == 16 * BLOCK);
    const std::size_t size = load.size();
    if (size < BLOCK)
        return portable_scan::find_end_of_text(load);
    const char* const bytes = load.data();
    if (size == WHOLE_LOAD) {
        const __m256i marks = _mm256_or_si256(end_of_text_marks_of_eight(bytes),
                                              end_of_text_marks_of_eight(bytes + WHOLE_LOAD / 2));
        if (_mm256_testz_si256(marks, marks) != 0)
            return size;
    }
    for (std::size_t at = 0;; at += BLOCK) {
        at = std::min(at, size - BLOCK);
        if (const auto found = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(end_of_text_marks(bytes + at)));
            found != 0)
            return at + static_cast<std::size_t>(std::countr_zero(found));
        if (at + BLOCK == size)
            return size;
    }
}

// Copies `piece` to `copy`, the copy's last byte a NUL, and returns what
// portable_scan::find_word_boundaries gives for the copy. Bytes 0 to 63 are
// two blocks; bytes 64 to 79 are the back half of a block that starts at
// 48, so that nothing past the piece is read. Each block is loaded once, for
// the copy and for its marks: a load of the copy just stored in other moves
// would wait for them.
[[gnu::target("avx2")]] inline word_boundaries
copy_finding_word_boundaries(std::span<const char, PIECE_LIMIT> piece,
                             std::span<char, PIECE_LIMIT> copy)
{
    constexpr std::size_t LAST_BLOCK = PIECE_LIMIT - BLOCK;
    constexpr std::size_t FRONT_HALF = 64 - LAST_BLOCK;
    static_assert(2 * BLOCK == 64 && LAST_BLOCK < 64);
    const __m256i first = load_block(piece.data());
    const __m256i second = load_block(piece.data() + BLOCK);
    // All of the last block but its last byte, which becomes the NUL.
    const __m256i last = _mm256_and_si256(load_block(piece.data() + LAST_BLOCK),
                                          _mm256_setr_epi64x(-1, -1, -1, 0x00ff'ffff'ffff'ffff));
    store_block(copy.data(), first);
    store_block(copy.data() + BLOCK, second);
    store_block(copy.data() + LAST_BLOCK, last);
    sse2_scan::piece_marks spaces{index_spaces(first), 0};
    sse2_scan::piece_marks ends{bytes_equal(first, '\0'), 0};
    if (ends.low == 0) {
        spaces.low |= std::uint64_t{index_spaces(second)} << BLOCK;
        ends.low |= std::uint64_t{bytes_equal(second, '\0')} << BLOCK;
        if (ends.low == 0) {
            spaces.high = index_spaces(last) >> FRONT_HALF;
            ends.high = bytes_equal(last, '\0') >> FRONT_HALF;
        }
    }
    return sse2_scan::boundaries_from_marks(spaces, ends);
}

}  // namespace avx2_scan
