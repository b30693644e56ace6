#pragma once

#include "line_cut.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A database table that one load appends to, inside one transaction. Each
// database is one implementation, in a file of its own.
class table_target {
public:
    // Destroying a target before commit rolls the transaction back.
    virtual ~table_target() = default;

    // Begins the transaction, then checks the table `table` (a plain
    // identifier, already checked) or creates it when it is missing. False,
    // with `failure()` set, when the table cannot take the rows exactly.
    virtual bool begin(std::string_view table) = 0;

    // Appends one row of UTF-8 fields, read from line `line` of the file.
    // False, with `failure()` set, when the database refuses it.
    virtual bool append(const entry_fields& fields, std::uint64_t line) = 0;

    // Commits the transaction. False, with `failure()` set, when it fails;
    // nothing is stored then.
    virtual bool commit() = 0;

    // Why the last call failed, in one line.
    virtual const std::string& failure() const = 0;
    // The line of the file the failure is about, 0 when it is about none.
    virtual std::uint64_t failure_line() const = 0;
};

// Opens the SQLite database file `file`, created when missing.
std::unique_ptr<table_target> open_sqlite(const char* file, std::string& reason);

// Connects to PostgreSQL with libpq's connection string `conninfo`.
std::unique_ptr<table_target> open_postgresql(const char* conninfo, std::string& reason);
