#pragma once

#include "text_decoding.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The database a load goes into.
enum class database_kind { sqlite, postgresql };

// What the command line asks for, once it has been read whole.
struct load_options {
    database_kind database = database_kind::sqlite;
    std::string database_name;  // the SQLite file, or libpq's connection string
    std::string file;           // the file to load, as given
    code_page page;
    std::string table;  // checked and folded to lower case
};

enum class command_kind { load, help, version, usage_error };

struct parsed_command {
    command_kind kind;
    load_options options;  // meaningful only for load
    std::string error;     // for usage_error: what is wrong, one line
};

// Reads the arguments behind argument 0. Options may stand before, between
// or after the operands; "--" ends them. The first --help or --version wins,
// unless an earlier argument is wrong.
parsed_command parse_command(std::span<const char* const> arguments);

// The table name as an unquoted SQL identifier would be taken: letters,
// digits and underscores, not beginning with a digit, at most 63 bytes,
// folded to lower case. Empty for anything else.
std::optional<std::string> plain_identifier(std::string_view name);
