#pragma once

// The entry rule's scan thirty-two bytes at a time, with the AVX2
// instructions of the x86-64 processors that have them: a piece is then two
// or three blocks instead of up to five. It gives what its portable
// counterpart gives for the same bytes. The processor is asked at start-up;
// the code is compiled for AVX2 function by function, so that the programs
// still run on every x86-64 processor.

#include "scan_portable.hpp"
#include "scan_sse2.hpp"
#include "text_bytes.hpp"

#include <cpuid.h>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>
#include <span>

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

// One bit for each byte of `block` in is_index_space, as sse2_scan's.
[[gnu::target("avx2")]] inline std::uint32_t index_spaces(__m256i block)
{
    const __m256i above_tab = _mm256_sub_epi8(block, _mm256_set1_epi8(0x09));
    const __m256i control_space = _mm256_cmpeq_epi8(
        _mm256_min_epu8(above_tab, _mm256_set1_epi8(0x0d - 0x09)), above_tab);
    const __m256i space = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(' '));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(control_space, space)));
}

// What portable_scan::find_word_boundaries gives. Bytes 0 to 63 are two
// blocks; bytes 64 to 79 are the back half of a block that starts at 48, so
// that nothing past the piece is read.
[[gnu::target("avx2")]] inline word_boundaries
find_word_boundaries(std::span<const char, PIECE_LIMIT> piece)
{
    constexpr std::size_t LAST_BLOCK = PIECE_LIMIT - BLOCK;
    constexpr std::size_t FRONT_HALF = 64 - LAST_BLOCK;
    static_assert(2 * BLOCK == 64 && LAST_BLOCK < 64);
    sse2_scan::piece_marks spaces{0, 0};
    sse2_scan::piece_marks ends{0, 0};
    const __m256i first = load_block(piece.data());
    spaces.low = index_spaces(first);
    ends.low = bytes_equal(first, '\0');
    if (ends.low == 0) {
        const __m256i second = load_block(piece.data() + BLOCK);
        spaces.low |= std::uint64_t{index_spaces(second)} << BLOCK;
        ends.low |= std::uint64_t{bytes_equal(second, '\0')} << BLOCK;
        if (ends.low == 0) {
            const __m256i last = load_block(piece.data() + LAST_BLOCK);
            spaces.high = index_spaces(last) >> FRONT_HALF;
            ends.high = bytes_equal(last, '\0') >> FRONT_HALF;
        }
    }
    return sse2_scan::boundaries_from_marks(spaces, ends);
}

}  // namespace avx2_scan
