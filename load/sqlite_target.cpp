/*
 * Appends rows to a table of an SQLite file inside one transaction. open_sqlite hands an open
 * connection to a target, which closes it at the end. begin takes the write lock, checks or
 * creates the table and prepares the INSERT that append runs once per row; commit ends the
 * transaction, and the destructor rolls back one still open. The calls must come in that order,
 * because they share one statement handle and the in_transaction flag.
 */
#include "interruption.hpp"
#include "table_target.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// How long a load waits for another connection to let go of the database,
// and how often it looks again meanwhile.
constexpr auto LOCK_WAIT = std::chrono::seconds(10);
constexpr auto LOCK_POLL = std::chrono::milliseconds(10);
constexpr int LOCK_POLLS = static_cast<int>(LOCK_WAIT / LOCK_POLL);
constexpr std::string_view LOCKED_REFUSAL
    = "database is locked (another load held it for more than 10 seconds)";

// SQLite's own busy timeout sleeps through a signal; this one gives up at once.
extern "C" int wait_for_lock(void*, int polls)
{
    // SQLite passes how often it has already called for this lock, so 10 s / 10 ms = 1000 sleeps
    // are allowed. Returning 0 makes the waiting statement fail with SQLITE_BUSY; 1 makes it try
    // again.
    if (polls >= LOCK_POLLS || interrupting_signal != 0)
        return 0;
    std::this_thread::sleep_for(LOCK_POLL);
    return 1;
}

std::string upper_case(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

// SQLite's rule for a column's affinity: TEXT when the declared type holds
// CHAR, CLOB or TEXT and no INT. Any other column would turn 000412 into 412.
bool has_text_affinity(std::string_view declared_type)
{
    const auto type = upper_case(declared_type);
    const auto holds = [&type](std::string_view part) {
        return type.find(part) != std::string::npos;
    };
    // INT is ruled out first because it wins in SQLite: VARCHAR(20) passes, while CHARINT has
    // integer affinity and does not.
    return !holds("INT") && (holds("CHAR") || holds("CLOB") || holds("TEXT"));
}

class sqlite_target final : public table_target {
public:
    explicit sqlite_target(sqlite3* database)
        : database(database)
    {
    }
    // A copy would finalize the same statement and close the same connection a second time.
    sqlite_target(const sqlite_target&) = delete;
    sqlite_target& operator=(const sqlite_target&) = delete;

    ~sqlite_target() override
    {
        // The statement goes first, since sqlite3_close_v2 puts off the real close while one
        // remains. Finalizing null does nothing.
        sqlite3_finalize(insert);
        if (in_transaction)
            sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(database);
    }

    bool begin(std::string_view table) override
    {
        // The handler must be in place before BEGIN IMMEDIATE, the statement that waits for the
        // write lock. Holding that lock from the start keeps other connections from changing the
        // table between the check and the inserts.
        sqlite3_busy_handler(database, wait_for_lock, nullptr);
        // An append touches few pages; SQLite's 2 MB default cache would be a
        // fifth of the load's memory, most of it the libraries' own.
        if (!execute("PRAGMA cache_size = -256") || !execute("BEGIN IMMEDIATE"))
            return false;
        // From here on, a false return leaves the rollback to the destructor, which also undoes a
        // table created below.
        in_transaction = true;
        table_name = table;
        const auto found = check_table();
        if (!found)
            return false;
        // The quotes let a keyword such as order serve as a table name. They are enough because
        // the name is a plain identifier and so holds no quote itself.
        const std::string quoted = "\"" + table_name + "\"";
        if (*found == table_state::missing
            && !execute("CREATE TABLE " + quoted
                        + "(directory TEXT, name TEXT, date TEXT, description TEXT)"))
            return false;
        return prepare("INSERT INTO " + quoted
                       + "(directory, name, date, description) VALUES (?1, ?2, ?3, ?4)");
    }

    bool append(const entry_fields& fields, std::uint64_t line) override
    {
        // Parameters count from 1, so index 0 fills ?1. SQLITE_STATIC makes SQLite keep the
        // pointer instead of a copy: the text has to live until the step below is done.
        for (std::size_t index = 0; index < fields.text.size(); ++index) {
            const auto text = fields.text[index];
            // A null pointer would bind NULL, where the empty directory is the empty text.
            sqlite3_bind_text64(insert, static_cast<int>(index) + 1,
                                text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                                SQLITE_UTF8);
        }
        const int stepped = sqlite3_step(insert);
        // Reset on success and failure alike, because SQLite refuses to bind to a statement that
        // has been stepped and not reset.
        sqlite3_reset(insert);
        if (stepped == SQLITE_DONE)
            return true;
        fail(stepped, line);
        return false;
    }

    bool commit() override
    {
        // Cleared after finalizing so that the destructor does not release it again. If COMMIT
        // fails, in_transaction stays true and the destructor rolls back.
        sqlite3_finalize(insert);
        insert = nullptr;
        if (!execute("COMMIT"))
            return false;
        in_transaction = false;
        return true;
    }

    const std::string& failure() const override { return failure_text; }
    std::uint64_t failure_line() const override { return failed_line; }

private:
    enum class table_state { missing, fit };

    // Whether the table is there and has the four columns with text
    // affinity; empty, with the failure set, when it cannot take the rows.
    std::optional<table_state> check_table()
    {
        if (!prepare("SELECT name, type FROM pragma_table_info(?1)"))
            return std::nullopt;
        sqlite3_bind_text(insert, 1, table_name.c_str(), -1, SQLITE_TRANSIENT);
        bool found = false;
        // An empty optional means the column is absent; an empty string means it was declared
        // without a type. The two get different messages below.
        std::array<std::optional<std::string>, COLUMN_NAMES.size()> types;
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(insert)) == SQLITE_ROW) {
            found = true;
            const auto column = column_index(column_text(0));
            if (column)
                types[*column] = column_text(1);
        }
        // The loop also ends on an error, which must not pass for a missing table. A missing table
        // gives no rows and then SQLITE_DONE.
        if (stepped != SQLITE_DONE) {
            fail(stepped, 0);
            return std::nullopt;
        }
        if (!found)
            return table_state::missing;
        for (std::size_t index = 0; index < COLUMN_NAMES.size(); ++index) {
            const std::string column = table_name + "." + COLUMN_NAMES[index];
            if (!types[index])
                failure_text = "the table " + table_name + " has no column " + COLUMN_NAMES[index];
            else if (!has_text_affinity(*types[index]))
                failure_text = "the column " + column + " is "
                    + (types[index]->empty() ? "untyped" : *types[index]) + ", not TEXT";
            else
                continue;
            return std::nullopt;
        }
        return table_state::fit;
    }

    // The pointer lasts until the next step or finalize of the statement, so callers use or copy
    // it at once. NULL reads as empty text.
    const char* column_text(int column)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(insert, column));
        return text ? text : "";
    }

    // Where `name` stands among the four columns; SQLite's names ignore case.
    static std::optional<std::size_t> column_index(const char* name)
    {
        for (std::size_t index = 0; index < COLUMN_NAMES.size(); ++index)
            if (sqlite3_stricmp(name, COLUMN_NAMES[index]) == 0)
                return index;
        return std::nullopt;
    }

    bool prepare(const std::string& statement)
    {
        // The column query and the INSERT take turns in the same handle, so the earlier one is
        // released before it is overwritten.
        sqlite3_finalize(insert);
        insert = nullptr;
        const int prepared = sqlite3_prepare_v2(
            database, statement.c_str(), static_cast<int>(statement.size()), &insert, nullptr);
        if (prepared == SQLITE_OK)
            return true;
        fail(prepared, 0);
        return false;
    }

    bool execute(const std::string& statement)
    {
        const int executed = sqlite3_exec(database, statement.c_str(), nullptr, nullptr, nullptr);
        if (executed == SQLITE_OK)
            return true;
        fail(executed, 0);
        return false;
    }

    void fail(int code, std::uint64_t line)
    {
        // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, gives
        // 517 & 0xFF = 5, SQLITE_BUSY. The message is copied here because later calls on the
        // connection replace it.
        failed_line = line;
        failure_text = (code & 0xFF) == SQLITE_BUSY ? LOCKED_REFUSAL : sqlite3_errmsg(database);
    }

    sqlite3* database;
    sqlite3_stmt* insert = nullptr;
    bool in_transaction = false;
    std::string table_name;
    std::string failure_text;
    std::uint64_t failed_line = 0;
};

}  // namespace

std::unique_ptr<table_target> open_sqlite(const char* file, std::string& reason)
{
    sqlite3* database = nullptr;
    const int opened = sqlite3_open_v2(file, &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       nullptr);
    if (opened != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed,
        // in that order. It is null when SQLite could not allocate one, and the code alone then
        // gives the reason.
        reason = database ? sqlite3_errmsg(database) : sqlite3_errstr(opened);
        sqlite3_close_v2(database);
        return nullptr;
    }
    sqlite3_extended_result_codes(database, 1);
    return std::make_unique<sqlite_target>(database);
}
