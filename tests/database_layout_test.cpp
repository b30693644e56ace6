/*
 * Checks the two text rules of database_layout, one that turns an entry line into three quoted
 * fields and one that cuts a directory name out of a header line. Tables of input and expected
 * output go through two small helpers, which pair a rule with the layout's line buffer size. An
 * empty expected string means that the piece yields no record. The longest pieces used are 79
 * bytes, and the tests for them pin how far quotes and commas make the output outgrow its input.
 */
#include "database_layout.hpp"
#include "layout_cases.hpp"

using test_support::escaped;

namespace {

using namespace std::string_literals;

void expect_entries(const std::vector<rule_case>& cases)
{
    expect_rule_results(database_layout.format_entry, database_layout.line_buffer_size, cases);
}

void expect_directories(const std::vector<rule_case>& cases)
{
    expect_rule_results(database_layout.format_directory, database_layout.line_buffer_size, cases);
}

TEST(database_layout, entry_pieces_become_three_quoted_fields)
{
    // A run of spaces, tabs, \v or \f ends each of the first two fields, and the third takes the
    // rest as it stands, with its inner quotes and trailing spaces. A leading tab ends an empty
    // first field, so the later words move up by one. "ABC\n", four bytes, gives nothing, while
    // the five of "\tA B\n" give a record.
    expect_entries({
        {"FOO.ZIP  920101  Some text\n", R"("FOO.ZIP","920101","Some text")"},
        {"FOO.ZIP\t920101\tSome text\n", R"("FOO.ZIP","920101","Some text")"},
        {"FOO.ZIP \t \v\f920101 \t Some text\n", R"("FOO.ZIP","920101","Some text")"},
        {"\tFOO.ZIP  920101  Some text\n", R"("","FOO.ZIP","920101  Some text")"},
        {"FOO.ZIP 920101 Some\ttext, \"new\"  \n",
         "\"FOO.ZIP\",\"920101\",\"Some\ttext, \"new\"  \""},
        {"X Y Z\n", R"("X","Y","Z")"},
        {"\tA B\n", R"("","A","B")"},
        {"a\"b c,d 100%s\n", R"("a"b","c,d","100%s")"},
        {"\x80\xff \xa0 \x1a\x7f\n", "\"\x80\xff\",\"\xa0\",\"\x1a\x7f\""},
        {"ABC\n", ""},
        {"\tA\n", ""},
    });
}

TEST(database_layout, entry_pieces_outside_the_usual_shape_still_stay_within_their_text)
{
    // A NUL ends the text: "AB\0CD EF GH\n" counts as two bytes and gives nothing, "AB CD\0EF
    // GH\n" as five and gives a record. The s suffix keeps the bytes behind the NUL in the input.
    expect_entries({
        {"FOO.ZIP 920101 text without line end", R"("FOO.ZIP","920101","text without line end")"},
        {"ABCDE\n", R"("ABCDE","","")"},
        {"ABCDE", R"("ABCDE","","")"},
        {"AB CD  \n", R"("AB","CD","")"},
        {"AB CD\0EF GH\n"s, R"("AB","CD","")"},
        {"AB\0CD EF GH\n"s, ""},
    });
}

TEST(database_layout, the_longest_records_fit_whole)
{
    // 79 bytes with the line feed, single spaces: 76 bytes of parts, 84 in all.
    const std::string first(30, 'f');
    const std::string second(20, 's');
    const std::string rest(26, 'r');
    const std::string fixed = "\"" + first + "\",\"" + second + "\",\"";
    expect_entries({
        {first + " " + second + " " + rest + "\n", fixed + rest + "\""},
        // 79 bytes without a line feed: 77 bytes of parts, 85 in all.
        {first + " " + second + " " + rest + "x", fixed + rest + "x\""},
    });
    // Six quotes and two commas add 8 bytes to the 77 of the parts.
    EXPECT_EQ(apply_rule(database_layout.format_entry, database_layout.line_buffer_size,
                         first + " " + second + " " + rest + "x")
                  .size(),
              85u);

    // A 79-byte piece of one word, the head of a longer line, is the longest.
    const std::string word(79, 'w');
    const auto longest = apply_rule(database_layout.format_entry, database_layout.line_buffer_size,
                                    word);
    EXPECT_EQ(escaped(longest), escaped("\"" + word + "\",\"\",\"\""));
    // With no separator to drop, all 79 bytes stay: 79 + 8 = 87.
    EXPECT_EQ(longest.size(), 87u);
}

TEST(database_layout, header_pieces_give_the_directory_from_the_marker_on)
{
    // The field runs from the first lowercase "win3", even inside a word, to a space, line feed,
    // NUL or the end; a tab does not end it.
    expect_directories({
        {"* win3/util  -  Utilities\n", R"("win3/util")"},
        {"* win3\\util  -  Utilities\n", R"("win3\util")"},
        {"* win3/util\t-\tUtilities\n", "\"win3/util\t-\tUtilities\""},
        {"* win3/util (see win3/games)\n", R"("win3/util")"},
        {"* mswin3/util\n", R"("win3/util")"},
        {"* win3 win3/games\n", R"("win3")"},
        {"* win3\n", R"("win3")"},
        {"* win3/\n", R"("win3/")"},
        {"* win3/util more text", R"("win3/util")"},
        {"* win3", R"("win3")"},
        {"* win3/util", R"("win3/util")"},
        {"* win3/ut\0il more\n"s, R"("win3/ut")"},
        {"* WIN3/util\n", ""},
        {"*w3\n", ""},
        {"* wi\0n3/util\n"s, ""},
    });
}

TEST(database_layout, the_longest_directory_fields_fit_whole)
{
    // Both pieces are 79 bytes; without a line feed to drop, the second gives 78 + 2 quotes = 80.
    expect_directories({
        {"*win3" + std::string(73, 'd') + "\n", "\"win3" + std::string(73, 'd') + "\""},
        {"*win3" + std::string(74, 'd'), "\"win3" + std::string(74, 'd') + "\""},
    });
}

}  // namespace
