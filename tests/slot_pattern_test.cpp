/*
 * Sends patterns with %s slots through a pipe and compares the escaped bytes that arrive with the
 * expected text, so translated line ends show too.
 */
#include "slot_pattern.hpp"

#include "support/channel_io.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using test_support::escaped;

namespace {

struct pattern_case {
    std::string pattern;
    std::string_view first_slot;
    std::string_view second_slot;
    std::string written;
};

// Writes each row into a stream over a pipe and reads back what arrived.
TEST(slot_pattern, fills_the_slots_with_their_texts_unchanged)
{
    // A % or comma inside a slot text must arrive as it is, an empty text leaves nothing, and the
    // last row's third %s, with only two texts given, stays literal.
    const pattern_case cases[] = {
        {"\" \",%s,%s\n", "\"100%s\"", "\"a,b\",%d", "\" \",\"100%s\",\"a,b\",%d\\r\\n"},
        {"%s,%s\n", {}, "\"x\"", ",\"x\"\\r\\n"},
        {"Conversion complete.\n", "unused", "unused", "Conversion complete.\\r\\n"},
        {"Error opening file: %s\n", {}, {}, "Error opening file: \\r\\n"},
        {"%s%s%s", "a", "b", "ab%s"},
    };
    for (const auto& row : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        auto stream = text_stream::attach(ends[1], stream_direction::writing,
                                          descriptor_ownership::owned);
        EXPECT_TRUE(slot_pattern(row.pattern).write(*stream, {row.first_slot, row.second_slot}));
        // Must come before read_all, which waits for an end of data that a pipe gives only once
        // its write end is closed.
        EXPECT_TRUE(close_stream(*stream));
        EXPECT_EQ(escaped(test_support::read_all(ends[0])), row.written) << row.pattern;
        ::close(ends[0]);
    }
}

}  // namespace
