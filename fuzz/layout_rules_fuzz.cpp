// Every layout rule of both programs on any piece of up to 79 bytes and its
// NUL (a header piece starting with "*"), in a line buffer of exactly the layout's size: the result
// fits and is terminated, has its quotes, and depends on nothing after the piece.

#include "catalogue_layout.hpp"
#include "database_layout.hpp"
#include "fuzz_check.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Runs `rule` on `piece` with the rest of the buffer filled with `filler`.
std::string apply(layout_rule rule, std::size_t buffer_size, std::string_view piece, char filler)
{
    const auto storage = std::make_unique<char[]>(buffer_size);
    const std::span line_buffer(storage.get(), buffer_size);
    std::ranges::fill(line_buffer, filler);
    std::ranges::copy(piece, line_buffer.begin());
    line_buffer[piece.size()] = '\0';
    rule(line_buffer);
    const auto result = text_in(line_buffer);
    FUZZ_EXPECT(result.size() < buffer_size);
    return std::string(result);
}

void check_rule(layout_rule rule, std::size_t buffer_size, std::size_t result_limit,
                std::string_view piece)
{
    const auto result = apply(rule, buffer_size, piece, 'x');
    // A rule that read past the piece's NUL would see other bytes here.
    FUZZ_EXPECT(result == apply(rule, buffer_size, piece, ' '));
    FUZZ_EXPECT(result == apply(rule, buffer_size, piece, '\n'));
    FUZZ_EXPECT(result.size() < result_limit);
    if (!result.empty()) {
        FUZZ_EXPECT(result.size() >= 2);
        FUZZ_EXPECT(result.front() == '"');
        FUZZ_EXPECT(result.back() == '"');
    }
    FUZZ_EXPECT(text_in(std::span(piece.data(), piece.size())).size() >= 5 || result.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view piece(reinterpret_cast<const char*>(data),
                                 std::min(size, PIECE_LIMIT - 1));
    // The run hands the directory rule only pieces that start with "*".
    const std::string header = "*" + std::string(piece.substr(0, PIECE_LIMIT - 2));
    for (const record_layout* layout : {&catalogue_layout, &database_layout}) {
        check_rule(layout->format_directory, layout->line_buffer_size, layout->directory_field_size,
                   header);
        check_rule(layout->format_entry, layout->line_buffer_size, layout->line_buffer_size, piece);
    }
    return 0;
}
