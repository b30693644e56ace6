/*
 * Runs the catalogue layout's two line rules, one for entry lines and one for header lines, on
 * literal input and compares the output byte for byte. Each case pairs a piece of text with the
 * record it must give, where an empty string means no record. The pieces go through
 * expect_rule_results with the layout's own line_buffer_size, and the longest cases are built to
 * 79 bytes, with and without a line feed.
 */
#include "catalogue_layout.hpp"
#include "layout_cases.hpp"

using test_support::escaped;

namespace {

using namespace std::string_literals;

void expect_entries(const std::vector<rule_case>& cases)
{
    expect_rule_results(catalogue_layout.format_entry, catalogue_layout.line_buffer_size, cases);
}

void expect_directories(const std::vector<rule_case>& cases)
{
    expect_rule_results(catalogue_layout.format_directory, catalogue_layout.line_buffer_size,
                        cases);
}

TEST(catalogue_layout, entry_pieces_become_six_field_records)
{
    // Any run of blanks ends a word, so a leading tab leaves the first field empty and FOO.ZIP
    // moves to the second. Quotes and commas pass through undoubled. Five bytes ("\tA B\n") still
    // give a record, four ("ABC\n") give none.
    expect_entries({
        {"FOO.ZIP  920101  Some text\n", R"("FOO.ZIP", , , ,920101,"Some text")"},
        {"FOO.ZIP\t920101\tSome text\n", R"("FOO.ZIP", , , ,920101,"Some text")"},
        {"FOO.ZIP \t \v\f920101 \t Some text\n", R"("FOO.ZIP", , , ,920101,"Some text")"},
        {"\tFOO.ZIP  920101  Some text\n", R"("", , , ,FOO.ZIP,"920101  Some text")"},
        {"FOO.ZIP 920101 Some\ttext, \"new\"  \n",
         "\"FOO.ZIP\", , , ,920101,\"Some\ttext, \"new\"  \""},
        {"X Y Z\n", R"("X", , , ,Y,"Z")"},
        {"\tA B\n", R"("", , , ,A,"B")"},
        {"a\"b c,d 100%s\n", R"("a"b", , , ,c,d,"100%s")"},
        {"\x80\xff \xa0 \x1a\x7f\n", "\"\x80\xff\", , , ,\xa0,\"\x1a\x7f\""},
        {"ABC\n", ""},
        {"\tA\n", ""},
    });
}

TEST(catalogue_layout, entry_pieces_outside_the_usual_shape_still_stay_within_their_text)
{
    // A NUL ends the text: "AB\0CD EF GH\n" counts as two bytes and gives nothing.
    expect_entries({
        {"FOO.ZIP 920101 text without line end",
         R"("FOO.ZIP", , , ,920101,"text without line end")"},
        {"ABCDE\n", R"("ABCDE", , , ,,"")"},
        {"ABCDE", R"("ABCDE", , , ,,"")"},
        {"AB CD  \n", R"("AB", , , ,CD,"")"},
        {"AB CD EF", R"("AB", , , ,CD,"EF")"},
        {"AB CD\0EF GH\n"s, R"("AB", , , ,CD,"")"},
        {"AB\0CD EF GH\n"s, ""},
    });
}

TEST(catalogue_layout, the_longest_records_fit_whole)
{
    // 79 bytes with the line feed, single spaces: 76 bytes of parts.
    const std::string first(30, 'f');
    // 30 + 1 + 20 + 1 + 26 bytes and the line feed make 79. The record adds 12 bytes of
    // punctuation, so 77 bytes of parts give 89.
    const std::string second(20, 's');
    const std::string rest(26, 'r');
    const std::string fixed = "\"" + first + "\", , , ," + second + ",\"";
    expect_entries({
        {first + " " + second + " " + rest + "\n", fixed + rest + "\""},
        // 79 bytes without a line feed, the head of a longer line: 77 bytes of parts.
        {first + " " + second + " " + rest + "x", fixed + rest + "x\""},
    });
    EXPECT_EQ(apply_rule(catalogue_layout.format_entry, catalogue_layout.line_buffer_size,
                         first + " " + second + " " + rest + "x")
                  .size(),
              89u);

    // A 79-byte piece of one word, the head of a longer line, is the longest.
    const std::string word(79, 'w');
    // With no blank to drop, all 79 bytes reach the record: 79 + 12 = 91.
    const auto longest = apply_rule(catalogue_layout.format_entry,
                                    catalogue_layout.line_buffer_size, word);
    EXPECT_EQ(escaped(longest), escaped("\"" + word + "\", , , ,,\"\""));
    EXPECT_EQ(longest.size(), 91u);
}

TEST(catalogue_layout, header_pieces_give_the_directory_after_the_marker)
{
    // The marker win3 is matched in lower case anywhere in the line, its first occurrence counts,
    // and one byte after it is skipped. Only a space ends the directory, not a tab.
    expect_directories({
        {"* win3/util  -  Utilities\n", R"("util")"},
        {"* win3\\util  -  Utilities\n", R"("util")"},
        {"* win3/util\t-\tUtilities\n", "\"util\t-\tUtilities\""},
        {"* win3/util (see win3/games)\n", R"("util")"},
        {"* mswin3/util\n", R"("util")"},
        {"* win3 win3/games\n", R"("win3/games")"},
        {"* win3/\n", R"("")"},
        {"* win3/util more text", R"("util")"},
        {"* WIN3/util\n", ""},
        {"* Win3/util\n", ""},
        {"*w3\n", ""},
        {"*** Miscellaneous ***\n", ""},
        {"*** win3/games ***\n", R"("games")"},
    });
}

TEST(catalogue_layout, header_pieces_with_nothing_after_the_marker_give_an_empty_directory)
{
    expect_directories({
        {"* win3\n", R"("")"},
        {"* win3", R"("")"},
        {"* win3/", R"("")"},
        {"* win3/util", R"("util")"},
        {"* win3/ut\0il more\n"s, R"("ut")"},
        {"* wi\0n3/util\n"s, ""},
    });
}

TEST(catalogue_layout, the_longest_directory_fields_fit_whole)
{
    // "*win3/" takes 6 bytes, so 72 more and a line feed, or 73 without one, fill 79.
    const std::string name(72, 'd');
    expect_directories({
        {"*win3/" + name + "\n", "\"" + name + "\""},
        {"*win3/" + name + "e", "\"" + name + "e\""},
    });
}

}  // namespace
