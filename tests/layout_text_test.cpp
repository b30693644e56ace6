// The rules of both layouts on the same pieces: one row per piece, with the
// result each layout gives, run the way the conversion run does (in a line
// buffer of the run's size holding the piece and its NUL).

#include "catalogue_layout.hpp"
#include "database_layout.hpp"
#include "layout_text.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using test_support::escaped;

namespace {

using namespace std::string_literals;

// A rule of a layout, and its sized form.
struct rule_pair {
    layout_rule rule;
    sized_layout_rule sized;
};

// The layout's rule's result for `piece`; its sized form must write the same
// and return its size, by which a program's own run takes it.
std::string apply_rule(rule_pair rules, const std::string& piece)
{
    std::array<char, LINE_BUFFER_SIZE> line_buffer;
    line_buffer.fill('#');
    std::ranges::copy(piece, line_buffer.begin());
    line_buffer[piece.size()] = '\0';
    auto sized_buffer = line_buffer;
    auto unknown_size_buffer = line_buffer;
    rules.rule(line_buffer);
    const auto end = std::ranges::find(line_buffer, '\0');
    EXPECT_NE(end, line_buffer.end()) << "result not terminated for " << escaped(piece);
    // From the piece where it lies, given its text's size as the reading
    // knows it, or not: the same result in the line buffer.
    std::array<char, PIECE_LIMIT> lying;
    std::copy_n(sized_buffer.begin(), PIECE_LIMIT, lying.begin());
    const std::size_t size = rules.sized(lying, text_before_nul(piece).size(), sized_buffer);
    EXPECT_EQ(size, static_cast<std::size_t>(end - line_buffer.begin())) << escaped(piece);
    // The result and its NUL; the bytes behind may be what moves of a fixed
    // size brought along.
    const auto result_of = [size](const std::array<char, LINE_BUFFER_SIZE>& buffer) {
        return std::string(buffer.data(), std::min(size + 1, buffer.size()));
    };
    EXPECT_EQ(escaped(result_of(sized_buffer)), escaped(result_of(line_buffer))) << escaped(piece);
    EXPECT_EQ(rules.sized(lying, UNKNOWN_TEXT_SIZE, unknown_size_buffer), size) << escaped(piece);
    EXPECT_EQ(escaped(result_of(unknown_size_buffer)), escaped(result_of(line_buffer)))
        << escaped(piece);
    return {line_buffer.begin(), end};
}

// Index 0 is the catalogue and index 1 the database in both tables: expect_results and the length
// checks pick a layout by position.
const rule_pair ENTRY_RULES[] = {
    {catalogue_layout.format_entry, catalogue_rules.format_entry},
    {database_layout.format_entry, database_rules.format_entry},
};
const rule_pair DIRECTORY_RULES[] = {
    {catalogue_layout.format_directory, catalogue_rules.format_directory},
    {database_layout.format_directory, database_rules.format_directory},
};

struct rule_case {
    std::string piece;
    // An empty string expects an empty result, without even quotes; a quoted empty field is
    // written as a pair of quotes.
    std::string catalogue;
    std::string database;
};

enum class rule_kind { entry, directory };

void expect_results(rule_kind kind, const std::vector<rule_case>& cases)
{
    const auto& rules = kind == rule_kind::entry ? ENTRY_RULES : DIRECTORY_RULES;
    for (const auto& row : cases) {
        EXPECT_EQ(escaped(apply_rule(rules[0], row.piece)), escaped(row.catalogue))
            << "catalogue, piece " << escaped(row.piece);
        EXPECT_EQ(escaped(apply_rule(rules[1], row.piece)), escaped(row.database))
            << "database, piece " << escaped(row.piece);
    }
}

// A run of whitespace ends a word, but the text keeps its inner and trailing spaces and loses just
// the line feed. A leading tab makes the first word empty, so FOO.ZIP moves to the second place
// and the date into the text. Quotes and commas are copied unescaped. The last two rows are too
// short for a record: ABC and its line feed are four bytes and give nothing, while a tab, A, a
// space, B and a line feed are five and give one.
TEST(format_entry, splits_a_piece_into_two_words_and_the_remaining_text)
{
    expect_results(
        rule_kind::entry,
        {
            {"FOO.ZIP  920101  Some text\n", R"("FOO.ZIP", , , ,920101,"Some text")",
             R"("FOO.ZIP","920101","Some text")"},
            {"FOO.ZIP\t920101\tSome text\n", R"("FOO.ZIP", , , ,920101,"Some text")",
             R"("FOO.ZIP","920101","Some text")"},
            {"FOO.ZIP \t \v\f920101 \t Some text\n", R"("FOO.ZIP", , , ,920101,"Some text")",
             R"("FOO.ZIP","920101","Some text")"},
            {"\tFOO.ZIP  920101  Some text\n", R"("", , , ,FOO.ZIP,"920101  Some text")",
             R"("","FOO.ZIP","920101  Some text")"},
            {"FOO.ZIP 920101 Some\ttext, \"new\"  \n",
             "\"FOO.ZIP\", , , ,920101,\"Some\ttext, \"new\"  \"",
             "\"FOO.ZIP\",\"920101\",\"Some\ttext, \"new\"  \""},
            {"X Y Z\n", R"("X", , , ,Y,"Z")", R"("X","Y","Z")"},
            {"\tA B\n", R"("", , , ,A,"B")", R"("","A","B")"},
            {"a\"b c,d 100%s\n", R"("a"b", , , ,c,d,"100%s")", R"("a"b","c,d","100%s")"},
            {"\x80\xff \xa0 \x1a\x7f\n", "\"\x80\xff\", , , ,\xa0,\"\x1a\x7f\"",
             "\"\x80\xff\",\"\xa0\",\"\x1a\x7f\""},
            {"ABC\n", "", ""},
            {"\tA\n", "", ""},
        });
}

// Words are passed over eight bytes at a time: words that end at, before and
// after the end of such a group, and bytes below a space or above 0x7F that
// belong to a word.
TEST(format_entry, ends_each_word_at_its_first_whitespace_byte)
{
    // 0x08 and 0x0E border the whitespace range 0x09 to 0x0D, 0x1F and 0x21 border the space, and
    // 0xA0 is a space with its high bit set: a group test that is off by one or ignores the high
    // bit would cut these words short. The literals are split before B, C and 5 because a hex
    // escape would take those digits in.
    expect_results(rule_kind::entry,
                   {
                       {"ABCDEFG 1234567 text\n", R"("ABCDEFG", , , ,1234567,"text")",
                        R"("ABCDEFG","1234567","text")"},
                       {"ABCDEFGH 12345678 text\n", R"("ABCDEFGH", , , ,12345678,"text")",
                        R"("ABCDEFGH","12345678","text")"},
                       {"ABCDEFGHI\v123456789\ftext\n", R"("ABCDEFGHI", , , ,123456789,"text")",
                        R"("ABCDEFGHI","123456789","text")"},
                       {"ABCDEFGHIJKLMNOPQ\r1 t\n", R"("ABCDEFGHIJKLMNOPQ", , , ,1,"t")",
                        R"("ABCDEFGHIJKLMNOPQ","1","t")"},
                       {"A\x01"
                        "B\x08\x0e\x1f"
                        "C\x1a \x7f\x80\xff\x81\xfe\xa0\x21\x20 t\n",
                        "\"A\x01"
                        "B\x08\x0e\x1f"
                        "C\x1a\", , , ,\x7f\x80\xff\x81\xfe\xa0\x21,\"t\"",
                        "\"A\x01"
                        "B\x08\x0e\x1f"
                        "C\x1a\",\"\x7f\x80\xff\x81\xfe\xa0\x21\",\"t\""},
                       {"A 1234\x01"
                        "5",
                        R"("A", , , ,1234)"
                        "\x01"
                        R"(5,"")",
                        R"("A","1234)"
                        "\x01"
                        R"(5","")"},
                   });
}

TEST(format_entry, stays_within_the_text_of_a_piece_of_unusual_shape)
{
    // The last byte is dropped only if it is a line feed, and parts that are missing come out
    // empty. The rows with an inner NUL need the s suffix, or the string would already end there.
    // AB before a NUL counts as a piece of two bytes, too short for a record, whatever follows.
    expect_results(rule_kind::entry,
                   {
                       {"FOO.ZIP 920101 text without line end",
                        R"("FOO.ZIP", , , ,920101,"text without line end")",
                        R"("FOO.ZIP","920101","text without line end")"},
                       {"ABCDE\n", R"("ABCDE", , , ,,"")", R"("ABCDE","","")"},
                       {"ABCDE", R"("ABCDE", , , ,,"")", R"("ABCDE","","")"},
                       {"AB CD  \n", R"("AB", , , ,CD,"")", R"("AB","CD","")"},
                       {"AB CD EF", R"("AB", , , ,CD,"EF")", R"("AB","CD","EF")"},
                       {"AB CD\0EF GH\n"s, R"("AB", , , ,CD,"")", R"("AB","CD","")"},
                       {"AB\0CD EF GH\n"s, "", ""},
                   });
}

TEST(format_entry, writes_the_longest_records_whole)
{
    const std::string first(30, 'f');
    const std::string second(20, 's');
    const std::string rest(26, 'r');
    const std::string word(79, 'w');
    // The catalogue adds 12 bytes of quotes, commas and spaces to the parts, the database 8: 76
    // bytes of parts give 88 and 84.
    const auto catalogue = [&](const std::string& tail) {
        return "\"" + first + "\", , , ," + second + ",\"" + tail + "\"";
    };
    const auto database = [&](const std::string& tail) {
        return "\"" + first + "\",\"" + second + "\",\"" + tail + "\"";
    };
    // A single word is the worst case because no byte of the piece is spent on a separator: 79 +
    // 12 = 91 and 79 + 8 = 87.
    expect_results(
        rule_kind::entry,
        {
            // 79 bytes with the line feed, single spaces: 76 bytes of parts.
            {first + " " + second + " " + rest + "\n", catalogue(rest), database(rest)},
            // 79 bytes without a line feed, the head of a longer line: 77 bytes.
            {first + " " + second + " " + rest + "x", catalogue(rest + "x"), database(rest + "x")},
            // One word of 79 bytes: the longest of all, 91 and 87 bytes.
            {word, "\"" + word + "\", , , ,,\"\"", "\"" + word + "\",\"\",\"\""},
        });
    EXPECT_EQ(apply_rule(ENTRY_RULES[0], word).size(), 91u);
    EXPECT_EQ(apply_rule(ENTRY_RULES[1], word).size(), 87u);
}

TEST(format_directory, takes_the_text_at_the_first_marker)
{
    // The database field starts at the marker win3, the catalogue field one byte after it,
    // whatever that byte is. Both end at the first space, not at a tab. In "* win3 win3/games" the
    // skipped byte is the space, so the catalogue takes win3/games while the database stops at
    // win3. The marker is case-sensitive and may lie inside a word, as in mswin3.
    expect_results(rule_kind::directory,
                   {
                       {"* win3/util  -  Utilities\n", R"("util")", R"("win3/util")"},
                       {"* win3\\util  -  Utilities\n", R"("util")", R"("win3\util")"},
                       {"* win3/util\t-\tUtilities\n", "\"util\t-\tUtilities\"",
                        "\"win3/util\t-\tUtilities\""},
                       {"* win3/util (see win3/games)\n", R"("util")", R"("win3/util")"},
                       {"* mswin3/util\n", R"("util")", R"("win3/util")"},
                       {"* win3 win3/games\n", R"("win3/games")", R"("win3")"},
                       {"* win3/\n", R"("")", R"("win3/")"},
                       {"* win3/util more text", R"("util")", R"("win3/util")"},
                       {"*** win3/games ***\n", R"("games")", R"("win3/games")"},
                       {"* WIN3/util\n", "", ""},
                       {"* Win3/util\n", "", ""},
                       {"*w3\n", "", ""},
                       {"*** Miscellaneous ***\n", "", ""},
                   });
}

TEST(format_directory, stays_within_the_text_when_little_follows_the_marker)
{
    // When the piece ends right after win3, the byte to skip is the NUL itself: stepping over it
    // would put filler into the catalogue field. A marker broken by a NUL is not found.
    expect_results(rule_kind::directory,
                   {
                       {"* win3\n", R"("")", R"("win3")"},
                       {"* win3", R"("")", R"("win3")"},
                       {"* win3/", R"("")", R"("win3/")"},
                       {"* win3/util", R"("util")", R"("win3/util")"},
                       {"* win3/ut\0il more\n"s, R"("ut")", R"("win3/ut")"},
                       {"* wi\0n3/util\n"s, "", ""},
                   });
}

TEST(format_directory, writes_the_longest_fields_whole)
{
    // The prefix *win3/ takes 6 bytes, so 72 more and a line feed make 79. With e in place of the
    // line feed, the catalogue keeps 73 bytes plus two quotes, and the database also the 5 of
    // win3/.
    const std::string name(72, 'd');
    expect_results(rule_kind::directory,
                   {
                       {"*win3/" + name + "\n", "\"" + name + "\"", "\"win3/" + name + "\""},
                       // Without a line feed: 75 and 80 bytes, the longest of each layout.
                       {"*win3/" + name + "e", "\"" + name + "e\"", "\"win3/" + name + "e\""},
                   });
    EXPECT_EQ(apply_rule(DIRECTORY_RULES[1], "*win3/" + name + "e").size(), 80u);
    EXPECT_EQ(apply_rule(DIRECTORY_RULES[0], "*win3/" + name + "e").size(), 75u);
}

}  // namespace
