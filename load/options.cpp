/*
 * Turns the arguments into a complete load request, a request for help or the version, or a
 * one-line error. A single walk collects the operands and keeps option values as raw text; their
 * meaning is checked only afterwards, so a missing operand is reported before a bad database, code
 * page or table name. The first fault found ends the parsing, and an option given twice keeps its
 * last value.
 */
#include "options.hpp"

#include <array>

namespace {

constexpr std::string_view DEFAULT_CODE_PAGE = "437";
constexpr std::string_view DEFAULT_TABLE = "entries";
// PostgreSQL's longest identifier; SQLite takes any length.
constexpr std::size_t MAXIMUM_IDENTIFIER = 63;

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// An option that takes a value: "--name VALUE" or "--name=VALUE".
struct valued_option {
    std::string_view name;
    std::string_view value;
    bool matched = false;
    // Set when the option is the last argument and so has no value behind it.
    bool missing = false;
};

// Matches `argument` against the option `name`; a separate value is taken
// from the next argument, moving `index` past it.
valued_option match_valued(std::string_view name, std::span<const char* const> arguments,
                           std::size_t& index)
{
    // For --table, both "--table x" and "--table=x" give x, and only the first moves `index`.
    // "--tablex" does not match, as the character behind the name is not '='.
    const std::string_view argument = arguments[index];
    valued_option option{name, {}};
    if (argument == name) {
        option.matched = true;
        // The next argument is taken whatever it looks like: "--table --help" makes "--help" the
        // table's name, which plain_identifier later refuses.
        if (index + 1 < arguments.size())
            option.value = arguments[++index];
        else
            option.missing = true;
    } else if (argument.size() > name.size() && argument.starts_with(name)
               && argument[name.size()] == '=') {
        option.matched = true;
        option.value = argument.substr(name.size() + 1);
    }
    return option;
}

parsed_command usage_error(std::string error)
{
    return {command_kind::usage_error, {}, std::move(error)};
}

std::optional<database_kind> parse_database(std::string_view name)
{
    if (name == "sqlite")
        return database_kind::sqlite;
    if (name == "postgresql")
        return database_kind::postgresql;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> plain_identifier(std::string_view name)
{
    // The empty test has to stand before front(), which needs at least one character.
    if (name.empty() || name.size() > MAXIMUM_IDENTIFIER || !is_letter(name.front()))
        return std::nullopt;
    std::string folded;
    for (const char c : name) {
        if (!is_letter(c) && !is_digit(c))
            return std::nullopt;
        // "Old_Files2" becomes "old_files2". The PostgreSQL target puts the name in quotes, where
        // the server no longer folds it, so it has to be folded here.
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

parsed_command parse_command(std::span<const char* const> arguments)
{
    // Views suffice during the walk, as they point to literals or to the argument strings. What
    // the command keeps is copied into its own strings.
    std::string_view code_page_argument = DEFAULT_CODE_PAGE;
    std::string_view table_argument = DEFAULT_TABLE;
    std::array<std::string_view, 3> operands;
    std::size_t operand_count = 0;
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // A lone "-" counts as an operand, and so does everything behind "--", even when it begins
        // with a dash.
        const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
        if (!is_option) {
            if (operand_count == operands.size())
                return usage_error("too many operands: " + std::string(argument));
            operands[operand_count++] = argument;
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "--help")
            return {command_kind::help, {}, {}};
        if (argument == "--version")
            return {command_kind::version, {}, {}};
        // May move `index` on to the value, so that the loop's own step then passes it. `argument`
        // still holds the option itself for the error message.
        auto option = match_valued("--code-page", arguments, index);
        if (option.matched)
            code_page_argument = option.value;
        else if (option = match_valued("--table", arguments, index); option.matched)
            table_argument = option.value;
        else
            return usage_error("unknown option " + std::string(argument));
        // An empty value is what an unset variable gives: no code page or name at all.
        if (option.missing || option.value.empty())
            return usage_error("option " + std::string(option.name) + " needs a value");
    }
    if (operand_count < operands.size())
        return usage_error("missing operand");

    parsed_command command{command_kind::load, {}, {}};
    auto& options = command.options;
    const auto database = parse_database(operands[0]);
    if (!database)
        return usage_error("unknown database " + std::string(operands[0])
                           + ": sqlite or postgresql");
    options.database = *database;
    options.database_name = operands[1];
    options.file = operands[2];
    const auto page = parse_code_page(code_page_argument);
    if (!page)
        return usage_error("unknown code page: " + std::string(code_page_argument));
    options.page = *page;
    const auto table = plain_identifier(table_argument);
    if (!table)
        return usage_error("not a plain table name: " + std::string(table_argument));
    options.table = *table;
    return command;
}
