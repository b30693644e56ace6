/*
 * Feeds single decoded lines to cut_line and compares each outcome with a table row: either four
 * fields or one fault. Both the outcome and the expectation go through the same text rendering, so
 * one string comparison covers the two kinds of row. A cut that succeeds is also checked for
 * pointing into the line it was given. The rendering tells faults apart by their descriptions
 * alone, so the second test, which requires those descriptions to differ, is what gives the first
 * its force.
 */
#include "line_cut.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

using test_support::escaped;
using namespace std::string_view_literals;

namespace {

// A decoded line and what it must cut into: its four fields, or its fault.
struct cut_case {
    std::string_view what;
    // A row with a NUL inside needs the sv suffix on its literal. Built from a plain pointer, the
    // view would end at the NUL, and the "b\0c" row would turn into a line without any line end,
    // which is a different fault.
    std::string_view line;
    // Some lines have more than one thing wrong, and the row fixes which fault is named. A lone LF
    // counts as a line feed without CR and not as missing fields, and a NUL behind the closing
    // quote counts as a NUL byte although the quoted fields no longer reach the CR LF. The
    // catalogue line does cut into four fields, the first being one space, so it is refused for
    // its directory.
    line_fault fault;
    // Left out in rows with a fault, where it is not looked at. The last field is what remains
    // between the third separator and the final quote: in the LONE.ZIP row two quotes remain, the
    // second closes, and the description is one quote. Where the line ends right behind the third
    // separator, as in "B"," and CR LF, that separator has used up the last quote, nothing is left
    // to close the field, and the line is refused.
    std::array<std::string_view, 4> fields = {};
};

// The lines of the recipes' own tests, and the edges of the cut: the first
// three "," end the fields, whatever stands behind them.
constexpr std::array CUT_CASES = {
    cut_case{"a whole line",
             "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n",
             line_fault::none,
             {"win3/a", "A.ZIP", "920101", "whole"}},
    cut_case{"no directory",
             ",\"readme.txt\",\"921201\",\"Before any header, \"quoted\"\"\r\n",
             line_fault::none,
             {"", "readme.txt", "921201", "Before any header, \"quoted\""}},
    cut_case{"an empty quoted directory, as the recipes took it",
             "\"\",\"A\",\"B\",\"C\"\r\n",
             line_fault::none,
             {"", "A", "B", "C"}},
    cut_case{"every field empty", ",\"\",\"\",\"\"\r\n", line_fault::none, {"", "", "", ""}},
    cut_case{"inch marks",
             "\"win3/hostile\",\"FLOP.ZIP\",\"920101\",\"12\" floppy, 5.25\" too\"\r\n",
             line_fault::none,
             {"win3/hostile", "FLOP.ZIP", "920101", "12\" floppy, 5.25\" too"}},
    cut_case{"a quote at the start of the description",
             "\"win3/hostile\",\"OPEN.ZIP\",\"920103\",\"\"Quoted\" at the start\"\r\n",
             line_fault::none,
             {"win3/hostile", "OPEN.ZIP", "920103", "\"Quoted\" at the start"}},
    cut_case{"a description of one quote",
             "\"win3/hostile\",\"LONE.ZIP\",\"920105\",\"\"\"\r\n",
             line_fault::none,
             {"win3/hostile", "LONE.ZIP", "920105", "\""}},
    cut_case{"separators inside the description",
             "\"win3/hostile\",\"SAY.ZIP\",\"920106\",\"say \"hi\",\"then\" go\"\r\n",
             line_fault::none,
             {"win3/hostile", "SAY.ZIP", "920106", "say \"hi\",\"then\" go"}},
    cut_case{"a description that is a separator",
             "\"win3/hostile\",\"SEP.ZIP\",\"920107\",\"\",\"\"\r\n",
             line_fault::none,
             {"win3/hostile", "SEP.ZIP", "920107", "\",\""}},
    cut_case{"commas",
             "\"win3/hostile\",\"COMMAS.ZIP\",\"920108\",\",,,\"\r\n",
             line_fault::none,
             {"win3/hostile", "COMMAS.ZIP", "920108", ",,,"}},
    cut_case{
        "backslashes",
        "\"win3/hostile\",\"SLASH.ZIP\",\"920109\",\"C:\\DOS\\ \\\\server\\N \\. \\t end\\\"\r\n",
        line_fault::none,
        {"win3/hostile", "SLASH.ZIP", "920109", "C:\\DOS\\ \\\\server\\N \\. \\t end\\"}},
    cut_case{"an empty description",
             "\"win3/hostile\",\"EMPTY.ZIP\",\"920111\",\"\"\r\n",
             line_fault::none,
             {"win3/hostile", "EMPTY.ZIP", "920111", ""}},
    cut_case{"quotes and commas in both words",
             "\"win3/hostile\",\"\"ODD,NAME\"\",\"\"9201,12\"\",\"quotes\"\r\n",
             line_fault::none,
             {"win3/hostile", "\"ODD,NAME\"", "\"9201,12\"", "quotes"}},
    cut_case{"a word that holds \",x",
             "\"win3/a\",\"A\",x\",\"920101\",\"d\"\r\n",
             line_fault::none,
             {"win3/a", "A\",x", "920101", "d"}},
    cut_case{"control bytes, a tab and a CR in the description",
             "\"win3/a\",\"CTRL.ZIP\",\"920114\",\"\x01\x1e\x1f\x7f\tx\ry\x1a\"\r\n",
             line_fault::none,
             {"win3/a", "CTRL.ZIP", "920114", "\x01\x1e\x1f\x7f\tx\ry\x1a"}},
    cut_case{"a CR ending the description",
             "\"win3/a\",\"A\",\"B\",\"x\r\"\r\n",
             line_fault::none,
             {"win3/a", "A", "B", "x\r"}},
    cut_case{"UTF-8 text",
             "\"win3/a\",\"A\",\"B\",\"Café ░█\"\r\n",
             line_fault::none,
             {"win3/a", "A", "B", "Café ░█"}},
    cut_case{"a directory that is the marker alone",
             "\"win3\",\"A\",\"B\",\"C\"\r\n",
             line_fault::none,
             {"win3", "A", "B", "C"}},
    cut_case{"a directory that goes on behind the marker",
             "\"win3x\",\"A\",\"B\",\"C\"\r\n",
             line_fault::none,
             {"win3x", "A", "B", "C"}},

    cut_case{"a directory of win and more", "\"win/x\",\"A\",\"B\",\"C\"\r\n",
             line_fault::directory_not_win3},
    cut_case{"a directory of win alone", "\"win\",\"A\",\"B\",\"C\"\r\n",
             line_fault::directory_not_win3},
    cut_case{"the marker in capitals", "\"WIN3/a\",\"A\",\"B\",\"C\"\r\n",
             line_fault::directory_not_win3},
    cut_case{"the marker behind the start", "\"/win3\",\"A\",\"B\",\"C\"\r\n",
             line_fault::directory_not_win3},
    cut_case{"a catalogue line of the other program",
             "\" \",\"win3/a\",\"SAY.ZIP\",\" \",\" \",\" \",920106,\"say \"hi\",\"then\"\"\r\n",
             line_fault::directory_not_win3},

    cut_case{"LF alone, after an inch mark", "\"win3/a\",\"A.ZIP\",\"920101\",\"5.25\"\"\n",
             line_fault::line_feed_without_cr},
    cut_case{"an LF alone", "\n", line_fault::line_feed_without_cr},
    cut_case{"a last line without its CR LF, after an inch mark",
             "\"win3/a\",\"B.ZIP\",\"920102\",\"3.5\"\"", line_fault::no_line_end},
    cut_case{"a last line that ends in CR alone", "\"win3/a\",\"B.ZIP\",\"920102\",\"b\"\r",
             line_fault::no_line_end},
    cut_case{"a last line cut short", "\"win3/a\",\"B.ZIP\",\"920102\",\"cut",
             line_fault::no_line_end},
    cut_case{"nothing", "", line_fault::no_line_end},
    cut_case{"a NUL", "\"win3/a\",\"B.ZIP\",\"920102\",\"b\0c\"\r\n"sv, line_fault::nul_byte},
    cut_case{"a NUL behind the last field", "\"win3/a\",\"B.ZIP\",\"920102\",\"b\"\0\r\n"sv,
             line_fault::nul_byte},

    cut_case{"a line end alone", "\r\n", line_fault::not_four_quoted_fields},
    cut_case{"a quote alone", "\"\r\n", line_fault::not_four_quoted_fields},
    cut_case{"a comma and a quote", ",\"\r\n", line_fault::not_four_quoted_fields},
    cut_case{"two fields", "\"win3/a\",\"B.ZIP\"\r\n", line_fault::not_four_quoted_fields},
    cut_case{"three fields", "\"win3/a\",\"B.ZIP\",\"920102\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"three fields with no directory", ",\"B.ZIP\",\"920102\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"a last separator made with the closing quote", "\"win3/a\",\"A\",\"B\",\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"no closing quote", "\"win3/a\",\"A.ZIP\",\"920101\",\"open\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"a space behind the closing quote", "\"win3/a\",\"A.ZIP\",\"920101\",\"x\" \r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"no opening quote", "win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"a comma and no quote", ",win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"a space before the opening quote", " \"win3/a\",\"A\",\"B\",\"x\"\r\n",
             line_fault::not_four_quoted_fields},
    cut_case{"an LF inside, as a code page may decode one", "\"win3/a\",\"A\",\"B\",\"x\ny\"\r\n",
             line_fault::not_four_quoted_fields},
};

// Turns a result into one comparable string, for what cut_line returned as well as for what the
// row expects, so a mismatch prints both sides in the same form.
std::string shown(const cut_line_result& result)
{
    // With a fault the fields are ignored, so these tests demand nothing of their content in a
    // refused line.
    if (result.fault != line_fault::none)
        return std::string(describe(result.fault));
    std::string fields;
    // The brackets keep the field borders visible. Without them "A" and "BC" would join to the
    // same text as "AB" and "C", and an empty field would leave no trace. The inner parentheses
    // make the three appends run from left to right on the one string.
    for (const auto field : result.fields.text)
        ((fields += "[") += escaped(field)) += "]";
    return fields;
}

TEST(line_cut, cuts_each_line_into_its_fields_or_names_its_fault)
{
    for (const auto& row : CUT_CASES) {
        // Names the row in each failure of this pass, including those of the pointer check below,
        // which prints no row of its own.
        SCOPED_TRACE(row.what);
        const auto result = cut_line(row.line);
        // Builds a result from the row by aggregate initialisation, fault first and then the
        // fields. It therefore depends on the member order of cut_line_result.
        const auto expected = shown({row.fault, {row.fields}});
        EXPECT_EQ(shown(result), expected) << escaped(row.line);
        // A refused line has no fields to check. For the others, each field must start and end
        // within the line's own bytes, so a caller has to keep the line alive as long as it uses
        // the fields. An empty field is exempt because an empty view need not point into the line.
        if (result.fault != line_fault::none)
            continue;
        // The fields are views into the line, not copies.
        for (const auto field : result.fields.text)
            EXPECT_TRUE(field.empty()
                        || (field.data() >= row.line.data()
                            && field.data() + field.size() <= row.line.data() + row.line.size()));
    }
}

TEST(line_cut, says_each_fault_in_its_own_words)
{
    // The list is kept by hand and leaves out none, which is no fault. A new fault has to be added
    // here, or its words are not compared with the others.
    constexpr std::array FAULTS = {line_fault::no_line_end, line_fault::line_feed_without_cr,
                                   line_fault::nul_byte, line_fault::not_four_quoted_fields,
                                   line_fault::directory_not_win3};
    // This text and the next are fixed word for word, so rewording either must be done here too.
    // The other three faults only have to differ from the rest.
    EXPECT_EQ(describe(line_fault::not_four_quoted_fields),
              "is not four quoted fields ending in CR LF");
    EXPECT_EQ(describe(line_fault::directory_not_win3),
              "is not a gondrell line: its directory is neither empty nor begins with win3");
    // Five faults give 20 comparisons, each pair in both orders. A fault is not compared with
    // itself, as that would fail every time.
    for (const auto fault : FAULTS)
        for (const auto other : FAULTS)
            if (fault != other) {
                EXPECT_NE(describe(fault), describe(other));
            }
}

}  // namespace
