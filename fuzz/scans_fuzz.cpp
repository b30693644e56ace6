// The scans of the line path on any bytes: the host's scans give what the
// portable ones give, for every size of the unread text and for the piece
// the bytes make; the word boundaries split the text as the whitespace does.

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

void check_line_end(std::string_view bytes)
{
    // The reading buffer keeps a piece's room behind what it holds.
    std::array<char, 2 * PIECE_LIMIT> buffer{};
    bytes.copy(buffer.data(), std::min(bytes.size(), buffer.size()));
    for (std::size_t size = 0; size <= PIECE_LIMIT; ++size) {
        const std::string_view unread(buffer.data(), size);
        const auto line_size = host_scan::find_line_end(unread);
        FUZZ_EXPECT(line_size == portable_scan::find_line_end(unread));
        if (line_size != 0) {
            FUZZ_EXPECT(line_size <= std::min(size, PIECE_LIMIT - 1));
            FUZZ_EXPECT(unread.substr(line_size - 2, 2) == "\r\n");
            FUZZ_EXPECT(unread.substr(0, line_size - 2).find_first_of("\r\n")
                        == std::string_view::npos);
        }
    }
}

void check_word_boundaries(std::string_view bytes)
{
    std::array<char, PIECE_LIMIT> piece{};
    bytes.copy(piece.data(), std::min(bytes.size(), piece.size()));
    piece.back() = '\0';
    const auto words = host_scan::find_word_boundaries(piece);
    const auto expected = portable_scan::find_word_boundaries(piece);
    FUZZ_EXPECT(std::memcmp(&words, &expected, sizeof words) == 0);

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
    check_word_boundaries(bytes);
    return 0;
}
