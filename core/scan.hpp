#pragma once

// The scans of the line path for the processor the programs are built for:
// sixteen bytes at a time on x86-64, and thirty-two at a time for the
// reading and the entry rule where the processor has AVX2 (asked once at
// start-up); the 386's string instructions on DOS and on 32-bit x86; the
// portable scans on any other host. The build chooses, as it chooses the
// host file.

#include "scan_portable.hpp"

// Marks the inline functions that the run's loop reaches its scans through.
// Where the loop is also compiled with the AVX2 scans, they must be inlined
// into it: a function not compiled for AVX2 cannot take those scans inlined.
// On a 386 they are inlined too: there every call's instructions cost their
// time, 90 a line, for 1.1 KB of code. On any other host the compiler
// chooses, as for any other function.
// INDEX_LOOP_BODY marks the loops themselves: everything they call that the
// compiler can inline is, the layout's rules too where the loop is compiled
// for them. The 386 keeps the rules' calls: there an inlined rule would only
// add bytes.
#if INDEX_SCAN_SSE2
#define INDEX_LOOP_INLINE [[gnu::always_inline]]
#define INDEX_LOOP_BODY [[gnu::flatten]]
#elif INDEX_SCAN_I386
#define INDEX_LOOP_INLINE [[gnu::always_inline]]
#define INDEX_LOOP_BODY
#else
#define INDEX_LOOP_INLINE
#define INDEX_LOOP_BODY
#endif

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
using portable_scan::copy_bytes;
using sse2_scan::copy_to_first_line_feed;
using sse2_scan::find_directory_field;
// The scan finds the text's end in the pass that finds the words.
inline word_boundaries find_word_boundaries(std::span<const char, PIECE_LIMIT> piece, std::size_t)
{
    return sse2_scan::find_word_boundaries(piece);
}

// The scans of the run's loop, which is compiled once with each set: this
// one for every x86-64 processor, and the AVX2 one for the processors that
// have it, so that its scans are compiled into the loop.
struct line_scans : portable_scan::line_scans {
    static constexpr auto copy_line_piece = host_scan::copy_line_piece;
    static constexpr auto copy_to_first_line_feed = sse2_scan::copy_to_first_line_feed;
};

struct avx2_line_scans {
    static constexpr bool TAKES_NO_END_OF_TEXT = false;
    static constexpr bool TAKES_NO_NUL = false;
    static constexpr bool TAKES_LINE_IN_PLACE = false;
    static constexpr auto copy_line_piece = avx2_scan::copy_line_piece;
    static constexpr auto copy_to_first_line_feed = avx2_scan::copy_to_first_line_feed;
};
}  // namespace host_scan
#elif INDEX_SCAN_I386
#include "scan_i386.hpp"
namespace host_scan = i386_scan;
#else
namespace host_scan = portable_scan;
#endif
