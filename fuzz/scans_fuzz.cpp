// The scans of the line path on any bytes: the host's scans, the AVX2 ones
// too where the processor has them, give what the portable ones give, for
// every size of the unread text, for the piece the bytes make and for the
// loads they make, and for a header's directory field; the word boundaries
// split the text as the whitespace does.

#include "conversion.hpp"
#include "fuzz_check.hpp"
#include "scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

bool all_spaces(std::string_view text, std::size_t from, std::size_t to)
{
    return std::all_of(text.begin() + from, text.begin() + to, is_index_space);
}

bool no_spaces(std::string_view text, std::size_t from, std::size_t to)
{
    return std::none_of(text.begin() + from, text.begin() + to, is_index_space);
}

// The piece the portable scan takes, as the reading takes it: a line of a
// piece with its CR LF and no other CR or LF, or a head of 79 bytes
// without either.
void check_taken_piece(std::string_view unread, std::size_t taken)
{
    if (taken == 0)
        return;
    FUZZ_EXPECT(taken <= std::min(unread.size(), PIECE_LIMIT - 1));
    const bool whole_line = unread[taken - 1] == LINE_FEED;
    const auto text = unread.substr(0, taken - (whole_line ? 2 : 0));
    FUZZ_EXPECT(whole_line || taken == PIECE_LIMIT - 1);
    FUZZ_EXPECT(!whole_line || unread.substr(taken - 2, 2) == "\r\n");
    FUZZ_EXPECT(text.find_first_of("\r\n") == std::string_view::npos);
}

// Each copy of the host's scans gives what the portable one gives, and
// copies a piece's whole room when it takes the piece, nothing otherwise;
// the 386's, which leaves the piece where it lies, finds the same end.
void check_line_end(std::string_view bytes)
{
    // The reading buffer keeps a piece's room behind what it holds.
    std::array<char, 2 * PIECE_LIMIT> buffer{};
    bytes.copy(buffer.data(), std::min(bytes.size(), buffer.size()));
    for (std::size_t size = 0; size <= PIECE_LIMIT; ++size) {
        const std::string_view unread(buffer.data(), size);
        const auto taken = portable_scan::find_line_end(unread);
        check_taken_piece(unread, taken);
        const auto copies_alike = [&](auto copy_line_piece) {
            const std::array<char, PIECE_LIMIT> untouched{};
            auto piece = untouched;
            FUZZ_EXPECT(copy_line_piece(unread, piece) == taken);
            const char* const expected = taken == 0 ? untouched.data() : buffer.data();
            FUZZ_EXPECT(std::memcmp(piece.data(), expected, piece.size()) == 0);
        };
        copies_alike(portable_scan::copy_line_piece);
#if INDEX_SCAN_SSE2
        copies_alike(sse2_scan::copy_line_piece);
        if (avx2_scan::AVAILABLE)
            copies_alike(avx2_scan::copy_line_piece);
#endif
#if INDEX_SCAN_I386
        // The 386's leaves a piece with a Ctrl-Z or a NUL to the general path.
        const bool ends_text = unread.substr(0, taken).find_first_of(std::string_view("\x1a\0", 2))
            != std::string_view::npos;
        // It tells the bytes a load ends a line with from any other piece
        // it does not take: fewer than a piece's, none the general path must
        // see.
        const bool goes_on = unread.size() < PIECE_LIMIT - 1
            && unread.find_first_of(std::string_view("\r\n\x1a\0", 4)) == std::string_view::npos;
        FUZZ_EXPECT(i386_scan::find_line_end(unread)
                    == (goes_on         ? i386_scan::LINE_GOES_ON
                            : ends_text ? 0
                                        : taken));
#endif
    }
}

// The first Ctrl-Z of every stretch of the bytes, and the copy that finds
// the first LF.
void check_loads(std::string_view bytes)
{
    for (std::size_t from = 0; from < std::min<std::size_t>(bytes.size(), 40); ++from) {
        const auto load = bytes.substr(from);
        const auto end_of_text = portable_scan::find_end_of_text(load);
        FUZZ_EXPECT(end_of_text == std::min(load.find(END_OF_TEXT), load.size()));
        std::array<char, 4096> copied{};
        const auto text = load.substr(0, copied.size());
        const auto line_feed = host_scan::copy_to_first_line_feed(text, copied.data());
        FUZZ_EXPECT(line_feed == std::min(text.find(LINE_FEED), text.size()));
        FUZZ_EXPECT(std::string_view(copied.data(), text.size()) == text);
#if INDEX_SCAN_I386
        FUZZ_EXPECT(i386_scan::find_end_of_text(load) == end_of_text);
#endif
#if INDEX_SCAN_SSE2
        if (avx2_scan::AVAILABLE) {
            FUZZ_EXPECT(avx2_scan::find_end_of_text(load) == end_of_text);
            std::array<char, 4096> wide{};
            FUZZ_EXPECT(avx2_scan::copy_to_first_line_feed(text, wide.data()) == line_feed);
            FUZZ_EXPECT(wide == copied);
        }
#endif
    }
}

// The directory field of a header piece's copy, whose last byte is a NUL.
void check_directory_field(std::string_view bytes)
{
    std::array<char, PIECE_LIMIT> copy{};
    bytes.copy(copy.data(), std::min(bytes.size(), copy.size() - 1));
    for (const std::size_t skipped : {0u, 5u}) {
        const auto found = host_scan::find_directory_field(copy, skipped);
        const auto expected = portable_scan::find_directory_field(copy, skipped);
        FUZZ_EXPECT(found.text_end == expected.text_end);
        FUZZ_EXPECT(found.has_marker == expected.has_marker);
        if (expected.has_marker) {
            FUZZ_EXPECT(found.start == expected.start && found.end == expected.end);
            FUZZ_EXPECT(expected.start <= expected.end && expected.end <= expected.text_end);
        }
    }
}

void check_word_boundaries(std::string_view bytes)
{
    std::array<char, PIECE_LIMIT> piece{};
    bytes.copy(piece.data(), std::min(bytes.size(), piece.size()));
    piece.back() = '\0';
    const auto words = host_scan::find_word_boundaries(piece, UNKNOWN_TEXT_SIZE);
    const auto expected = portable_scan::find_word_boundaries(piece);
    FUZZ_EXPECT(std::memcmp(&words, &expected, sizeof words) == 0);
    // Given the text's size, as the reading knows it.
    const auto sized = host_scan::find_word_boundaries(piece, std::strlen(piece.data()));
    FUZZ_EXPECT(std::memcmp(&sized, &expected, sizeof sized) == 0);
#if INDEX_SCAN_SSE2
    if (avx2_scan::AVAILABLE) {
        // The copy turns the last byte into the NUL that `piece` has there.
        std::array<char, PIECE_LIMIT> copy{};
        const auto wide = avx2_scan::copy_finding_word_boundaries(piece, copy);
        FUZZ_EXPECT(std::memcmp(&wide, &expected, sizeof wide) == 0);
        FUZZ_EXPECT(copy == piece);
    }
#endif

    const std::string_view text(piece.data(), std::strlen(piece.data()));
    FUZZ_EXPECT(words.text_end == text.size());
    FUZZ_EXPECT(words.first_word_end <= words.second_word_start);
    FUZZ_EXPECT(words.second_word_start <= words.second_word_end);
    FUZZ_EXPECT(words.second_word_end <= words.remaining_start);
    FUZZ_EXPECT(words.remaining_start <= text.size());
    FUZZ_EXPECT(no_spaces(text, 0, words.first_word_end));
    FUZZ_EXPECT(all_spaces(text, words.first_word_end, words.second_word_start));
    FUZZ_EXPECT(no_spaces(text, words.second_word_start, words.second_word_end));
    FUZZ_EXPECT(all_spaces(text, words.second_word_end, words.remaining_start));
    // Each part runs as far as it can: to the next class of byte, or the end.
    for (const auto boundary : {words.first_word_end, words.second_word_end})
        FUZZ_EXPECT(boundary == text.size() || is_index_space(text[boundary]));
    for (const auto start : {words.second_word_start, words.remaining_start})
        FUZZ_EXPECT(start == text.size() || !is_index_space(text[start]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_line_end(bytes);
    check_loads(bytes);
    check_directory_field(bytes);
    check_word_boundaries(bytes);
    return 0;
}
