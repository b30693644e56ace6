#include "copy_text.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

using test_support::escaped;

namespace {

struct field_case {
    std::string_view field;
    std::string_view written;
};

// COPY reads a backslash as an escape and tab, LF and CR as the ends of a
// field or a row; \N and \. are data only while their backslash is doubled.
constexpr std::array FIELD_CASES = {
    field_case{"", ""},
    field_case{"plain text, \"quoted\"", "plain text, \"quoted\""},
    field_case{"win3\\util", "win3\\\\util"},
    field_case{"\\N", "\\\\N"},
    field_case{"\\.", "\\\\."},
    field_case{"a\tb", "a\\tb"},
    field_case{"\r\n", "\\r\\n"},
    field_case{"\\", "\\\\"},
    field_case{"\x01\x1b\x7f\xc3\xa9", "\x01\x1b\x7f\xc3\xa9"},
    field_case{"\t\\\t", "\\t\\\\\\t"},
};

TEST(copy_text, each_field_is_written_so_that_copy_reads_it_back_as_it_was)
{
    for (const auto& row : FIELD_CASES) {
        std::string written = "held";
        append_copy_field(written, row.field);
        EXPECT_EQ(escaped(written), escaped("held" + std::string(row.written)))
            << escaped(row.field);
    }
}

struct length_case {
    std::string_view text;
    std::size_t characters;
};

constexpr std::array LENGTH_CASES = {
    length_case{"", 0},
    length_case{"abc  ", 5},
    length_case{"\xc3\xa9t\xc3\xa9", 3},
    length_case{"\xe2\x82\xac\xf0\x9f\x98\x80", 2},
};

TEST(copy_text, a_field_is_counted_in_characters_as_varchar_counts_them)
{
    for (const auto& row : LENGTH_CASES)
        EXPECT_EQ(count_characters(row.text), row.characters) << escaped(row.text);
}

}  // namespace
