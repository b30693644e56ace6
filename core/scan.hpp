#pragma once

// The scans of the line path for the processor the programs are built for:
// sixteen bytes at a time on x86-64, and thirty-two at a time for the
// reading and the entry rule where the processor has AVX2 (asked once at
// start-up); the portable scans on DOS and any other host. The build
// chooses, as it chooses the host file.

#include "scan_portable.hpp"

#if INDEX_SCAN_SSE2
#include "scan_avx2.hpp"
#include "scan_sse2.hpp"
namespace host_scan {
// The scans that pay for a call where the processor has AVX2; the entry rule
// picks its own.
inline std::size_t copy_line_piece(std::string_view unread, std::span<char, PIECE_LIMIT> piece)
{
    return avx2_scan::AVAILABLE ? avx2_scan::copy_line_piece(unread, piece)
                                : sse2_scan::copy_line_piece(unread, piece);
}
inline std::size_t find_end_of_text(std::string_view load)
{
    return avx2_scan::AVAILABLE ? avx2_scan::find_end_of_text(load)
                                : portable_scan::find_end_of_text(load);
}
constexpr bool HAS_VECTOR_MOVES = true;
using sse2_scan::copy_to_first_line_feed;
using sse2_scan::find_word_boundaries;
}  // namespace host_scan
#else
namespace host_scan = portable_scan;
#endif
