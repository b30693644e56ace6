// Every layout rule of both programs on any piece of up to 79 bytes and its
// NUL (a header piece starting with "*"), in a line buffer of the run's size:
// the result fits where the run keeps it and is terminated, has its quotes,
// holds no LF when the piece's only LF ends it, and depends on nothing after
// the piece.

#include "catalogue_layout.hpp"
#include "database_layout.hpp"
#include "fuzz_check.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Runs `rule` on `piece` with the rest of the buffer filled with `filler`.
std::string apply(sized_layout_rule rule, std::string_view piece, char filler)
{
    std::array<char, LINE_BUFFER_SIZE> line_buffer;
    line_buffer.fill(filler);
    std::ranges::copy(piece, line_buffer.begin());
    line_buffer[piece.size()] = '\0';
    auto unknown_size_buffer = line_buffer;
    // The piece where the reading leaves it, its room behind it, and its
    // text's size as the reading knows it, or not.
    std::array<char, PIECE_LIMIT> lying;
    std::copy_n(line_buffer.begin(), PIECE_LIMIT, lying.begin());
    const std::size_t size = rule(lying, text_before_nul(piece).size(), line_buffer);
    const auto result = text_before_nul(line_buffer);
    FUZZ_EXPECT(result.size() < line_buffer.size());
    FUZZ_EXPECT(size == result.size());
    FUZZ_EXPECT(rule(lying, UNKNOWN_TEXT_SIZE, unknown_size_buffer) == size);
    FUZZ_EXPECT(text_before_nul(unknown_size_buffer) == result);
    return std::string(result);
}

void check_rule(sized_layout_rule rule, std::size_t result_limit, std::string_view piece)
{
    const auto result = apply(rule, piece, 'x');
    // A rule that read past the piece's NUL would see other bytes here.
    FUZZ_EXPECT(result == apply(rule, piece, ' '));
    FUZZ_EXPECT(result == apply(rule, piece, '\n'));
    FUZZ_EXPECT(result.size() < result_limit);
    if (!result.empty()) {
        FUZZ_EXPECT(result.size() >= 2);
        FUZZ_EXPECT(result.front() == '"');
        FUZZ_EXPECT(result.back() == '"');
    }
    const auto text = text_before_nul(std::span(piece.data(), piece.size()));
    FUZZ_EXPECT(text.size() >= 5 || result.empty());
    // A piece's only LF ends it, and no result holds it: the run writes a
    // record's line without a search for an LF but its last.
    const auto line_feed = text.find(LINE_FEED);
    if (line_feed == std::string_view::npos || line_feed + 1 == text.size())
        FUZZ_EXPECT(result.find(LINE_FEED) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view piece(reinterpret_cast<const char*>(data),
                                 std::min(size, PIECE_LIMIT - 1));
    // The run hands the directory rule only pieces that start with "*".
    const std::string header = "*" + std::string(piece.substr(0, PIECE_LIMIT - 2));
    // The layouts' rules are these, without their sizes.
    for (const sized_rules* rules : {&catalogue_rules, &database_rules}) {
        check_rule(rules->format_directory, DIRECTORY_FIELD_SIZE, header);
        check_rule(rules->format_entry, LINE_BUFFER_SIZE, piece);
    }
    return 0;
}
