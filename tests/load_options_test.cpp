/*
 * Checks how a load's command line is parsed and which table names are accepted, without opening a
 * database or a file. Each parsed command is flattened to one string, so a row can state a whole
 * load, or a usage error, as a single expected value. The command's kind is compared beside that
 * string, and the folding of table names has its own table of edge cases.
 */
#include "options.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A command line behind argument 0, and what it must give: a load's
// operands, table and code page, or the first words of the usage error.
struct command_case {
    std::string_view what;
    // Holds no program name: the first element is already the first operand or option.
    std::vector<const char*> arguments;
    command_kind kind;
    // Empty for help and version, which have neither operands nor an error to show. A usage error
    // is compared whole, so the row must hold its full text.
    std::string_view expected;  // "DATABASE|NAME|FILE|TABLE|ICONV-NAME", or the error
};

// Reduces a command to the part that matters for its kind: the error text, nothing, or the five
// values of a load.
std::string summary(const parsed_command& command)
{
    if (command.kind == command_kind::usage_error)
        return command.error;
    if (command.kind != command_kind::load)
        return "";
    const auto& options = command.options;
    // An empty value still keeps its bars. In the second row the database name is empty, which
    // gives two bars in a row, and of the two --table options the later one counts, folded from
    // Mine to mine: postgresql||e.csv|mine|CP850.
    return std::string(options.database == database_kind::sqlite ? "sqlite" : "postgresql") + "|"
        + options.database_name + "|" + options.file + "|" + options.table + "|"
        + options.page.iconv_name;
}

// Const and not constexpr, since the rows hold vectors with allocated storage. The order of
// arguments matters in several rows: --help before --bogus gives help, the reverse gives the
// error. An empty operand is accepted, while an empty option value is refused.
const std::array COMMAND_CASES = {
    command_case{"the defaults",
                 {"sqlite", "c.db", "e.csv"},
                 command_kind::load,
                 "sqlite|c.db|e.csv|entries|CP437"},
    command_case{"options before, between and after the operands",
                 {"--table", "T", "postgresql", "--code-page=850", "", "e.csv", "--table=Mine"},
                 command_kind::load,
                 "postgresql||e.csv|mine|CP850"},
    command_case{"-- ends the options, - is a file",
                 {"--code-page", "utf8", "sqlite", "--", "--table", "-"},
                 command_kind::load,
                 "sqlite|--table|-|entries|UTF-8"},
    command_case{"- is an operand, as standard input is for other programs",
                 {"sqlite", "-", "-"},
                 command_kind::load,
                 "sqlite|-|-|entries|CP437"},
    command_case{"help wins over what follows",
                 {"sqlite", "--help", "--bogus"},
                 command_kind::help,
                 ""},
    command_case{"version", {"--version"}, command_kind::version, ""},
    command_case{"an error before help",
                 {"--bogus", "--help"},
                 command_kind::usage_error,
                 "unknown option --bogus"},
    command_case{"too few operands",
                 {"sqlite", "c.db"},
                 command_kind::usage_error,
                 "missing operand"},
    command_case{"too many operands",
                 {"sqlite", "c.db", "e.csv", "f.csv"},
                 command_kind::usage_error,
                 "too many operands: f.csv"},
    command_case{"an unknown database",
                 {"mysql", "c", "e.csv"},
                 command_kind::usage_error,
                 "unknown database mysql: sqlite or postgresql"},
    command_case{"a value missing at the end",
                 {"sqlite", "c.db", "e.csv", "--table"},
                 command_kind::usage_error,
                 "option --table needs a value"},
    command_case{"an empty code page, as an unset variable gives it",
                 {"--code-page", "", "sqlite", "c.db", "e.csv"},
                 command_kind::usage_error,
                 "option --code-page needs a value"},
    command_case{"an empty table name after =",
                 {"--table=", "sqlite", "c.db", "e.csv"},
                 command_kind::usage_error,
                 "option --table needs a value"},
    command_case{"a code page that is not a number",
                 {"--code-page", "latin1", "sqlite", "c.db", "e.csv"},
                 command_kind::usage_error,
                 "unknown code page: latin1"},
    command_case{"a table name that is not plain",
                 {"--table=a-b", "sqlite", "c.db", "e.csv"},
                 command_kind::usage_error,
                 "not a plain table name: a-b"},
    command_case{"an option's prefix is not the option",
                 {"--tables=x", "sqlite", "c.db", "e.csv"},
                 command_kind::usage_error,
                 "unknown option --tables=x"},
};

TEST(load_options, each_command_line_gives_its_load_or_its_usage_error)
{
    for (const auto& row : COMMAND_CASES) {
        const auto command = parse_command(row.arguments);
        // Needed beside the summary, because help and version both summarise to an empty string
        // and only the kind tells them apart.
        EXPECT_EQ(command.kind, row.kind) << row.what;
        EXPECT_EQ(summary(command), row.expected) << row.what;
    }
}

struct identifier_case {
    std::string_view name;
    std::string_view folded;  // empty when refused
};

// The two long names mark the length limit: 63 characters pass and 64 are refused, which matches
// PostgreSQL's default limit for identifiers. A digit may follow but not lead, and a dot is
// refused, so a schema cannot be given with the name.
constexpr std::array IDENTIFIER_CASES = {
    identifier_case{"entries", "entries"},
    identifier_case{"Entries_2", "entries_2"},
    identifier_case{"_x", "_x"},
    identifier_case{"x123456789012345678901234567890123456789012345678901234567890ab",
                    "x123456789012345678901234567890123456789012345678901234567890ab"},
    identifier_case{"x123456789012345678901234567890123456789012345678901234567890abc", ""},
    identifier_case{"", ""},
    identifier_case{"2x", ""},
    identifier_case{"a b", ""},
    identifier_case{"a\"b", ""},
    identifier_case{"public.entries", ""},
    identifier_case{"caf\xc3\xa9", ""},
};

TEST(load_options, a_table_name_is_a_plain_identifier_folded_to_lower_case)
{
    for (const auto& row : IDENTIFIER_CASES) {
        const auto folded = plain_identifier(row.name);
        // A refused name comes back without a value and is read as the empty string that its row
        // holds.
        EXPECT_EQ(folded.value_or(""), row.folded) << row.name;
    }
}

}  // namespace
