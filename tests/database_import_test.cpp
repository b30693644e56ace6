// The database import file must load into real databases. gondrell converts
// the bundled sample index, and the sqlite3 shell and a PostgreSQL server of
// the test's own load the result with their own CSV import, field by field:
// what the README says of those readers stands on these. gondrell-load then
// loads files of hostile fields into both, every field read back equal to
// its source from code pages 437 and 850 and from UTF-8; refuses each file,
// line, table and database it must with one line and its status, leaving
// the table as it was (and a table it would have created absent); stops
// whole on a signal, also while it waits for a lock; takes a file that grows
// while it is read as it was or not at all; lands two loads at once whole;
// and holds to UTF-8 whatever the session's settings and the database's
// encoding.

#include "support/postgres_server.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using test_support::error_channel;
using test_support::escaped;
using test_support::postgres_programs;
using test_support::run_program;
using test_support::run_request;
using test_support::run_result;
using test_support::running_program;
using test_support::scratch_directory;
using test_support::scratch_postgres;
using namespace std::string_view_literals;
using namespace std::chrono_literals;

namespace {

// Both databases take this statement as it stands. TEXT keeps 920101 as the characters given,
// where a number column would not. The newline at the end matters: tests append a dot command or a
// psql backslash command behind it, and those must begin on a line of their own.
constexpr std::string_view TEXT_TABLE
    = "CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);\n";
// A std::string copy, since a string_view cannot be joined to a literal with +. The view is
// constexpr, so it has its value before this is initialized.
const std::string CREATE_TABLE(TEXT_TABLE);

// Converts index.txt in `directory` into entries.csv there.
void convert_index(const scratch_directory& directory)
{
    run_request convert;
    convert.program = GONDRELL_PROGRAM;
    convert.arguments = {"index.txt", "entries.csv"};
    convert.directory = directory.path();
    // An ASSERT in a helper returns from the helper, which is why these functions return void; the
    // calling test goes on to its next statement with the failure recorded.
    ASSERT_EQ(run_program(convert).status, 0);
}

// Converts the sample index into entries.csv in `directory`.
void convert_sample(const scratch_directory& directory)
{
    // The conversion writes beside its input, so it works on a copy and leaves the sample
    // directory as it is. copy_file throws when the target exists: call this once for a scratch
    // directory.
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "index.txt");
    convert_index(directory);
}

TEST(database_import, the_sample_index_loads_into_sqlite_field_by_field)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    // The macro is an empty string when configuring found no shell, which makes this a skip and
    // not a failure.
    if (sqlite.empty())
        GTEST_SKIP() << "no sqlite3 shell was found when the tests were configured";
    scratch_directory directory;
    convert_sample(directory);

    run_request load;
    load.program = sqlite;
    // The database lives in the shell's memory and is gone when the shell ends, so creating,
    // importing and reading have to happen in this one script.
    load.arguments = {":memory:"};
    load.directory = directory.path();
    // The table must exist before .import: into a missing table the shell would create one and
    // take its column names from the first line, losing readme.txt as a row. In quote mode text
    // appears in single quotes and a number without them, so '921201' also shows that the date
    // stayed text. The last query counts the row whose directory is an empty string; a NULL would
    // not match and would give 0.
    load.standard_input = CREATE_TABLE
        + ".import --csv entries.csv entries\n"
          ".mode quote\n"
          "SELECT * FROM entries;\n"
          "SELECT count(*) FROM entries WHERE directory = '';\n";
    const auto loaded = run_program(load);
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(
        escaped(loaded.standard_output),
        escaped("'','readme.txt','921201','About this collection'\n"
                "'win3/games','solitr.zip','920412','Card game with three decks'\n"
                "'win3/games','chess.zip','920530','Chess board and clock, \"tournament\" rules'\n"
                "'win3/util','clock.zip','920101','Analog clock for the desktop'\n"
                "'win3/util','diskcp.zip','920315','Copies disks, 100% verified'\n"
                "1\n"));
}

// The format does not double quotes, and PostgreSQL's CSV reader differs
// from sqlite3's in two places: the empty directory slot arrives as NULL,
// and a description that holds double quotes comes back without them.
TEST(database_import, the_sample_index_loads_into_postgresql_field_by_field)
{
    const auto programs = postgres_programs();
    if (!programs)
        GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
    scratch_directory directory;
    convert_sample(directory);
    const scratch_postgres server(*programs, directory);
    // On failure the server's own log goes into the message, because the scratch directory that
    // holds it belongs to this test.
    ASSERT_TRUE(server.running()) << directory.read("server.log");

    // \copy has psql read the file and send it on, so the server process itself needs no access to
    // it. psql prints NULL as nothing by default, which would look the same as an empty string;
    // \pset null makes the difference visible as (null).
    const auto loaded = server.psql(CREATE_TABLE
                                    + "\\copy entries FROM 'entries.csv' WITH (FORMAT csv)\n"
                                      "\\pset null '(null)'\n"
                                      "SELECT * FROM entries;\n"
                                      "SELECT count(*) FROM entries WHERE directory IS NULL;\n");
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(escaped(loaded.standard_output),
              escaped("(null)|readme.txt|921201|About this collection\n"
                      "win3/games|solitr.zip|920412|Card game with three decks\n"
                      "win3/games|chess.zip|920530|Chess board and clock, tournament rules\n"
                      "win3/util|clock.zip|920101|Analog clock for the desktop\n"
                      "win3/util|diskcp.zip|920315|Copies disks, 100% verified\n"
                      "1\n"));
}

// gondrell-load's own tests.

const std::filesystem::path LOADER = GONDRELL_LOAD_PROGRAM;
constexpr std::string_view NO_LOADER
    = "gondrell-load was not built: libsqlite3-dev or libpq-dev was missing";

using fields = std::array<std::string, 4>;
using table_rows = std::vector<fields>;

// What reading a table gives when there is no such table.
const table_rows NO_TABLE = {{"(no table)", "", "", ""}};

// A line of the database import file as gondrell writes it: no quotes
// around an empty directory.
std::string file_line(const fields& row)
{
    // The fields go in as they are, quotes not doubled. The row {"", "A.ZIP", "920101", "3.5\""}
    // gives ,"A.ZIP","920101","3.5"" and CR LF: the line starts with the bare comma, and the inch
    // mark stands right before the closing quote.
    std::string line = row[0].empty() ? "" : "\"" + row[0] + "\"";
    return line + ",\"" + row[1] + "\",\"" + row[2] + "\",\"" + row[3] + "\"\r\n";
}

// The bytes of a hexadecimal text, or the text itself behind "(not hex) ".
std::string from_hex(std::string_view hex)
{
    // The search text holds the sixteen digits twice, once with small and once with capital
    // letters, so the position modulo 16 is the value: 'a' is at 10, 'A' at 26, and both give 10.
    // Both cases occur, since SQLite's hex() writes capitals and PostgreSQL's encode() small
    // letters.
    const auto digit = [](char c) {
        const auto position = std::string_view("0123456789abcdef0123456789ABCDEF").find(c);
        return position == std::string_view::npos ? -1 : static_cast<int>(position % 16);
    };
    std::string bytes;
    // Pairs are decoded from the left, \"C3\" giving 12 * 16 + 3 = 195. The bound at + 1 keeps the
    // second digit inside the text and leaves a lone last digit for the length check behind the
    // loop. An empty text decodes to an empty field.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        if (digit(hex[at]) < 0 || digit(hex[at + 1]) < 0)
            return "(not hex) " + std::string(hex);
        bytes += static_cast<char>(digit(hex[at]) * 16 + digit(hex[at + 1]));
    }
    // Reached after the pairs, so a text of odd length is reported whole and the bytes decoded so
    // far are dropped.
    if (hex.size() % 2 != 0)
        return "(not hex) " + std::string(hex);
    return bytes;
}

// The rows of "directory|name|date|description" lines, sorted, each field
// first passed through `decode`; a line of another shape gives its text as
// the first field.
template <typename decoder>
table_rows rows_from_lines(std::string_view text, decoder decode)
{
    table_rows rows;
    while (!text.empty()) {
        // Without a further newline find gives npos, and substr then takes the rest of the text as
        // the last line.
        const auto line = text.substr(0, text.find('\n'));
        // The newline is removed along with the line. A last line without one has no such byte,
        // and the min keeps remove_prefix from going past the end of the view, which would be
        // undefined.
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        fields row;
        std::size_t start = 0;
        for (std::size_t field = 0; field < row.size(); ++field) {
            // The first three fields end at a bar and the fourth runs to the end of the line, so a
            // bar inside a description stays part of it. With fewer than three bars the search
            // gives npos and the row is marked as misshapen.
            const auto end = field + 1 < row.size() ? line.find('|', start) : line.size();
            if (end == std::string_view::npos) {
                // The assignment replaces the whole array, which also empties the fields already
                // decoded from this line. The marked row is still added below, so a bad line shows
                // up as a difference and is not dropped.
                row = {"(not four fields) " + std::string(line)};
                break;
            }
            row[field] = decode(line.substr(start, end - start));
            start = end + 1;
        }
        rows.push_back(row);
    }
    // A SELECT without ORDER BY promises no order, so rows are compared sorted. Whoever builds an
    // expected list has to sort it the same way.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// For expected rows written out in the case tables. Their text must hold no newline inside a field
// and no bar in the first three.
table_rows rows_from_text(std::string_view text)
{
    return rows_from_lines(text, [](std::string_view field) { return std::string(field); });
}

// For what hex_query prints: there the bars and newlines are the query's own, whatever bytes the
// fields hold.
table_rows rows_from_hex(std::string_view text)
{
    return rows_from_lines(text, from_hex);
}

// One line of text for a row, so that a failed comparison prints the rows that differ and not the
// bytes of nested containers. An empty table gives an empty string, which differs from the text of
// NO_TABLE.
std::string shown(const table_rows& rows)
{
    std::string text;
    for (const auto& row : rows)
        text += escaped(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3]) + "\n";
    return text;
}

// A database that a load goes to, with the statements that set up and read
// its tables.
class target_database {
public:
    // load_databases deletes its targets through pointers to this base, which requires the
    // destructor to be virtual.
    virtual ~target_database() = default;
    virtual std::string name() const = 0;
    // The loader's operands before the file: the kind and the database.
    virtual std::vector<std::string> operands() const = 0;
    // Runs `script` as the database's owner; its standard output and error together.
    virtual run_result execute(const std::string& script) const = 0;
    // Removes `table`, and for SQLite the whole database file.
    virtual void remove_table(std::string_view table = "entries") const = 0;

    // Every row of `table`, sorted; NO_TABLE when there is none.
    table_rows read(std::string_view table = "entries") const
    {
        // The error text is searched in standard_output because execute joins both streams there.
        // SQLite says "no such table" or "unable to open", PostgreSQL "does not exist". Another
        // failure gets a row of its own, so that a test expecting NO_TABLE does not pass because
        // the read broke for a different reason.
        const auto result = execute(hex_query(table));
        if (result.status == 0)
            return rows_from_hex(result.standard_output);
        if (result.standard_output.find("no such table") != std::string::npos
            || result.standard_output.find("unable to open") != std::string::npos
            || result.standard_output.find("does not exist") != std::string::npos)
            return NO_TABLE;
        return {{"(read failed) " + result.standard_output, "", "", ""}};
    }

    // Makes `table` anew from `create`, holding the one kept row.
    void make_kept_table(std::string_view create = TEXT_TABLE) const
    {
        // This drops the table named entries, and INSERT_KEPT fills that name too, so `create` has
        // to make a table called entries with four columns.
        remove_table();
        const auto made = execute(std::string(create) + std::string(INSERT_KEPT));
        ASSERT_EQ(made.status, 0) << made.standard_output;
    }

    // The values go in by position, which lets the table have other column names, as the one with
    // a day column does. They also suit the odd column types of the table cases: 920101 reads as
    // an integer, a number or a date, KEPT.ZIP just fits varchar(8), and kept just fits
    // varchar(4).
    static constexpr std::string_view INSERT_KEPT
        = "INSERT INTO entries VALUES ('win3/kept', 'KEPT.ZIP', '920101', 'kept');\n";
    // The same four values as INSERT_KEPT, in the form read() returns; change the two together.
    // inline lets the string array be defined inside the class.
    static inline const fields KEPT_ROW = {"win3/kept", "KEPT.ZIP", "920101", "kept"};

protected:
    // Gives a query that prints a line for each row, the four fields in hexadecimal with bars
    // between. The fields under test hold bars' neighbours in trouble, CRs, control bytes and
    // quotes, and hexadecimal keeps them from being altered or taken for layout on the way through
    // the client's output.
    virtual std::string hex_query(std::string_view table) const = 0;
};

// The database is the file collection.db in the scratch directory. Each execute starts a new shell
// on it, so nothing of a session, such as an open transaction, carries over from one script to the
// next.
class sqlite_database : public target_database {
public:
    explicit sqlite_database(const scratch_directory& directory)
        : directory(directory)
    {
    }
    // Tests compare this exact name to choose the SQLite tables, the SQLite way to hold a lock and
    // the ten second wait; has_sqlite compares it as well.
    std::string name() const override { return "sqlite"; }
    // The relative name works because the loader and the shell are both started in the scratch
    // directory.
    std::vector<std::string> operands() const override { return {"sqlite", "collection.db"}; }
    run_result execute(const std::string& script) const override
    {
        run_request request;
        request.program = SQLITE3_PROGRAM;
        // With -bail the shell stops at the first statement that fails, so an INSERT does not run
        // on after a failed CREATE TABLE and the status tells of the failure.
        request.arguments = {"-bail", "collection.db"};
        request.standard_input = script;
        request.directory = directory.path();
        // Standard error is captured apart and then appended, so error messages follow the rows.
        // read() looks for its phrases in the joined text.
        request.error = error_channel::file;
        auto result = run_program(request);
        result.standard_output += result.standard_error;
        return result;
    }
    // The table's name is ignored, for the whole file goes. remove does not mind a missing file.
    // The journal goes too, because SQLite would take one left behind as belonging to the next
    // collection.db and roll it back into that. The default argument stands in the base class
    // alone, so a call without an argument has to be made through the base type.
    void remove_table(std::string_view) const override
    {
        std::filesystem::remove(directory / "collection.db");
        std::filesystem::remove(directory / "collection.db-journal");
    }

protected:
    std::string hex_query(std::string_view table) const override
    {
        return "SELECT ifnull(hex(directory), 'NULL') || '|' || ifnull(hex(name), 'NULL') || '|'"
               " || ifnull(hex(date), 'NULL') || '|' || ifnull(hex(description), 'NULL') FROM "
            + std::string(table) + ";\n";
    }

private:
    // A reference, not a copy: the scratch directory must outlive this object, which is why tests
    // declare it first.
    const scratch_directory& directory;
};

// One database of a server that others may share; the server is held by reference and must outlive
// this object. Each execute is a psql run of its own.
class postgresql_database : public target_database {
public:
    postgresql_database(const scratch_postgres& server, std::string database)
        : server(server)
        , database(std::move(database))
    {
    }
    // The database's name follows the kind, so this never equals "sqlite", and a trace tells one
    // database from another.
    std::string name() const override { return "postgresql " + database; }
    std::vector<std::string> operands() const override
    {
        // The conninfo string is a single operand, spaces and all, since it is passed as one
        // argument without a shell between.
        return {"postgresql", server.conninfo(database)};
    }
    run_result execute(const std::string& script) const override
    {
        // Raising the level to warning leaves out notices, such as the one DROP TABLE IF EXISTS
        // gives for a missing table. They would otherwise mix with output that tests compare
        // exactly.
        return server.psql("SET client_min_messages = warning;\n" + script, {}, database);
    }
    void remove_table(std::string_view table) const override
    {
        const auto removed = execute("DROP TABLE IF EXISTS " + std::string(table) + ";\n");
        ASSERT_EQ(removed.status, 0) << removed.standard_output;
    }

protected:
    std::string hex_query(std::string_view table) const override
    {
        // concat_ws leaves out null arguments, so without coalesce a null field would vanish and
        // the line would have three fields. With it the word NULL arrives, which from_hex reports
        // as not hex, distinct from an empty string. convert_to gives UTF-8 bytes whatever the
        // database stores: é is the one byte E9 in LATIN1 but reads back as C3 A9. The cast to
        // text lets columns of other types be read too.
        std::string query = "SELECT concat_ws('|'";
        for (const char* column : {"directory", "name", "date", "description"})
            query += std::string(", coalesce(encode(convert_to(") + column
                + "::text, 'UTF8'), 'hex'), 'NULL')";
        return query + ") FROM " + std::string(table) + ";\n";
    }

private:
    const scratch_postgres& server;
    std::string database;
};

// The databases a test loads into: a SQLite file when the sqlite3 shell is
// there to read it back, and the first database of a scratch server, or
// the ones named, when the server programs are there.
class load_databases {
public:
    explicit load_databases(const scratch_directory& directory,
                            const std::vector<std::string>& created = {})
    {
        // SQLite goes in first when it is there; sqlite() and has_sqlite() look at the front of
        // the list and rely on this order.
        if (!std::string_view(SQLITE3_PROGRAM).empty())
            targets.push_back(std::make_unique<sqlite_database>(directory));
        else
            missing += "no sqlite3 shell was found when the tests were configured; ";
        const auto programs = postgres_programs();
        // Missing programs are a reason to leave PostgreSQL out, not a failure: SQLite may still
        // be in the list, and the tests then run on it alone.
        if (!programs) {
            missing += "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
            return;
        }
        postgres.emplace(*programs, directory);
        // A server that is installed but does not start is recorded as a failure, and no target is
        // added for it. REQUIRE_LOADER_AND then fails the test instead of quietly running it on
        // SQLite alone.
        if (!postgres->running()) {
            failure = "the scratch server did not start: " + directory.read("server.log");
            return;
        }
        for (const auto& database : created) {
            const auto made = postgres->psql(database);
            if (made.status != 0)
                failure = made.standard_output;
        }
        targets.push_back(std::make_unique<postgresql_database>(*postgres, "postgres"));
    }

    const std::vector<std::unique_ptr<target_database>>& all() const { return targets; }
    const target_database& sqlite() const { return *targets.front(); }
    bool has_sqlite() const { return !targets.empty() && targets.front()->name() == "sqlite"; }
    // Null when there are no server programs. A caller holding a PostgreSQL target may use the
    // result unchecked, because that target is added only after the server has started.
    const scratch_postgres* server() const { return postgres ? &*postgres : nullptr; }
    // Why a database is left out, or empty.
    const std::string& left_out() const { return missing; }
    // Why the server could not be set up, or empty.
    const std::string& failed() const { return failure; }

private:
    // The PostgreSQL target refers to the server in here. Members are destroyed in reverse order,
    // so declaring it above `targets` makes the targets go before the server they refer to.
    std::optional<scratch_postgres> postgres;
    std::vector<std::unique_ptr<target_database>> targets;
    std::string missing;
    std::string failure;
};

// A macro and not a function, because GTEST_SKIP and ASSERT_EQ return from the function they stand
// in, and that has to be the test. The order counts: a failed server is checked before the empty
// list, so it fails the test even when no database is left. With one database of the two the test
// runs. The caller's semicolon ends the last statement.
#define REQUIRE_LOADER_AND(databases)                                                              \
    if (LOADER.empty())                                                                            \
        GTEST_SKIP() << NO_LOADER;                                                                 \
    ASSERT_EQ((databases).failed(), "");                                                           \
    if ((databases).all().empty())                                                                 \
    GTEST_SKIP() << (databases).left_out()

// The loader's run: `arguments` in front of the database's operands, then
// the file, in `directory`, standard error captured.
run_request loader_request(const scratch_directory& directory, const target_database& database,
                           const std::vector<std::string>& options,
                           const std::string& file = "entries.csv")
{
    run_request request;
    request.program = LOADER;
    // The options come first, then kind, database and file. Tests that replace an argument by its
    // index depend on this order.
    request.arguments = options;
    for (const auto& operand : database.operands())
        request.arguments.push_back(operand);
    request.arguments.push_back(file);
    request.directory = directory.path();
    // Captured on its own, so that tests can compare the message byte for byte and see that a good
    // load writes nothing there.
    request.error = error_channel::file;
    request.time_limit_seconds = 50;
    return request;
}

// Runs the loader to its end. Tests that must act while it runs, or change its environment, take
// loader_request and start it themselves.
run_result load(const scratch_directory& directory, const target_database& database,
                const std::vector<std::string>& options = {},
                const std::string& file = "entries.csv")
{
    return run_program(loader_request(directory, database, options, file));
}

// The message needs the exact count: one row is "loaded 1 row into entries", while 0 and 2 take
// "rows".
std::string loaded_message(std::size_t rows, std::string_view table = "entries")
{
    return "loaded " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " into "
        + std::string(table) + "\n";
}

// An entry of the hostile index whose description is plain ASCII: it reads
// the same from every code page.
struct plain_entry {
    // hostile_index writes name, date and description on one line with two spaces between, so the
    // names and dates here hold no space. Quotes and commas they may hold.
    std::string_view name;
    std::string_view date;
    std::string_view description;
};

// Texts that a CSV reader cannot take unescaped, and the bytes that a
// database's own escapes or wildcards would take for syntax.
constexpr std::array PLAIN_ENTRIES = {
    plain_entry{"FLOP.ZIP", "920101", "12\" floppy, 5.25\" too"},
    plain_entry{"CAT.ZIP", "920102", "Catalogs 3.5\" and 5.25\" disks"},
    plain_entry{"OPEN.ZIP", "920103", "\"Quoted\" at the start"},
    plain_entry{"CLOSE.ZIP", "920104", "at the end, \"quoted\""},
    plain_entry{"LONE.ZIP", "920105", "\""},
    plain_entry{"SAY.ZIP", "920106", "say \"hi\",\"then\" go"},
    plain_entry{"SEP.ZIP", "920107", "\",\""},
    plain_entry{"COMMAS.ZIP", "920108", ",,,"},
    plain_entry{"SLASH.ZIP", "920109", "C:\\DOS\\ \\\\server\\N \\. \\t end\\"},
    plain_entry{"PCT.ZIP", "920110", "100% o'clock, '%s' and 50% $1 E'x' $$q$$"},
    plain_entry{"EMPTY.ZIP", "920111", ""},
    plain_entry{"\"ODD,NAME\"", "\"9201,12\"", "quotes and commas in both words"},
    plain_entry{"TABS.ZIP", "920113", "tab\there\vand\fform feed, spaces behind  "},
    plain_entry{"CTRL.ZIP", "920114", "\x01\x1e\x1f\x7f control bytes"},
};

// An entry whose description holds bytes above 7Fh, with the description as
// it reads in UTF-8 from code page 437 and from code page 850.
struct code_page_entry {
    // The name and date are plain ASCII; `description` is the raw bytes as the index file has
    // them, and the two fields after it are UTF-8 text to compare with what the database returns.
    std::string_view name;
    std::string_view date;
    std::string_view description;
    std::string_view from_437;
    std::string_view from_850;
};

// Box drawing reads alike in both code pages.
constexpr std::string_view BOX_TEXT = "░█╔═╗ box";

// Bytes that read differently show which code page was used: 9Bh is ¢ in 437 and ø in 850, D5h is
// ╒ in 437 and ı in 850. The box line, alike in both, checks that the shared part is decoded too.
// The no-break space is written as an escape since it cannot be told from a space on the screen.
constexpr std::array CODE_PAGE_ENTRIES = {
    code_page_entry{"CAFE.ZIP", "920121", "Caf\x82 cr\x8ame", "Café crème", "Café crème"},
    code_page_entry{"COINS.ZIP", "920122", "\x9b\x9c\x9d coins", "¢£¥ coins", "ø£Ø coins"},
    code_page_entry{"BOX.ZIP", "920123", "\xb0\xdb\xc9\xcd\xbb box", BOX_TEXT, BOX_TEXT},
    code_page_entry{"MIXED.ZIP", "920124", "\xd5\xe1\xfd\xff", "╒ß²\u00a0", "ıß²\u00a0"},
};

// Bytes 80h to FFh as each code page reads them, in UTF-8, 16 bytes a line.
constexpr std::string_view HIGH_HALF_437 = "ÇüéâäàåçêëèïîìÄÅ"
                                           "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                           "áíóúñÑªº¿⌐¬½¼¡«»"
                                           "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                           "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                           "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                           "αßΓπΣσµτΦΘΩδ∞φε∩"
                                           "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
// The tables run in byte order, so a byte's high digit picks the line and its low digit the place
// in it. D5h is the sixth character of the sixth line: ı here and ╒ in the table above, the same
// as in MIXED.ZIP. The soft hyphen at F0h is an escape because it may not be visible.
constexpr std::string_view HIGH_HALF_850 = "ÇüéâäàåçêëèïîìÄÅ"
                                           "ÉæÆôöòûùÿÖÜø£Ø×ƒ"
                                           "áíóúñÑªº¿®¬½¼¡«»"
                                           "░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
                                           "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤"
                                           "ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
                                           "ÓßÔÒõÕµþÞÚÛÙýÝ¯´"
                                           "\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0";

// Every control byte a line can hold: all but NUL, LF and the Ctrl-Z that
// ends the file.
std::string control_bytes()
{
    // 29 bytes from 01h to 1Fh and DEL behind them. CR is among them and is followed by 0Eh, not
    // LF, so it does not end the line.
    std::string bytes;
    for (int byte = 1; byte < 0x20; ++byte)
        if (byte != '\n' && byte != 0x1a)
            bytes += static_cast<char>(byte);
    return bytes + "\x7f";
}

std::string high_bytes()
{
    // 128 bytes in rising order, to match the HIGH_HALF tables character for character. The
    // counter is an int because an unsigned char can never exceed FFh and the loop would not end.
    std::string bytes;
    for (int byte = 0x80; byte <= 0xff; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

// A description long enough to cross any buffer a reader has.
std::string long_description()
{
    // The text runs 0"," 1"," 2"," and so on. The quote, comma, quote that separates fields thus
    // occurs throughout the last field, where a reader has to take it as data wherever its buffer
    // happens to end. The last piece may carry the text a few bytes past 100000.
    std::string text;
    for (int piece = 0; text.size() < 100000; ++piece)
        text += std::to_string(piece) + "\",\" ";
    return text;
}

// Lines that gondrell never writes but the format holds: CRs inside a
// field, every control byte, the whole high half, a long line. Each row is
// given as it stands in the file; the high half decodes by code page.
std::vector<fields> written_rows()
{
    // In the first row the description ends in CR, so the file has CR, quote, CR, LF there, and
    // just the final pair ends the line. The fifth row begins with a bare comma in the file, and
    // its description both starts and ends with a comma. hostile_rows finds HIGH.ZIP by its name
    // to put in the decoded text.
    return {
        {"win3/hostile", "CR.ZIP", "920131", "a\rb \r\"\r"},
        {"win3/hostile", "CTRLS.ZIP", "920132", control_bytes()},
        {"win3/hostile", "HIGH.ZIP", "920133", high_bytes()},
        {"win3/hostile", "LONG.ZIP", "920134", long_description()},
        {"", "NODIR.ZIP", "920135", ",\"after an empty directory\","},
        {"win3", "BARE.ZIP", "920136", "the marker alone"},
    };
}

// The hostile index: an entry before any header, one header, every entry of
// both tables.
std::string hostile_index()
{
    // The title line is no entry and has no counterpart in hostile_rows. readme.txt stands before
    // the header and so must come out with an empty directory; the entries added below fall under
    // win3/hostile, the directory the header names.
    std::string index = "VORNAL collection index\r\n"
                        "readme.txt  921201  Before any header, \"quoted\"\r\n"
                        "*** win3/hostile - descriptions no CSV reader takes ***\r\n";
    const auto add = [&index](std::string_view name, std::string_view date,
                              std::string_view description) {
        ((((index += name) += "  ") += date) += "  ") += description;
        index += "\r\n";
    };
    for (const auto& entry : PLAIN_ENTRIES)
        add(entry.name, entry.date, entry.description);
    for (const auto& entry : CODE_PAGE_ENTRIES)
        add(entry.name, entry.date, entry.description);
    return index;
}

// Every row of the hostile file as it must come back from `code_page`, sorted.
table_rows hostile_rows(int code_page)
{
    // The expected side of hostile_index plus written_rows: one entry before the header, 14 plain
    // ones, 4 by code page and 6 written directly, 25 rows in all. An entry added to one of those
    // tables is picked up here by itself; a change to the readme.txt line has to be made in both
    // places.
    table_rows rows{{"", "readme.txt", "921201", "Before any header, \"quoted\""}};
    for (const auto& entry : PLAIN_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(entry.description)});
    for (const auto& entry : CODE_PAGE_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(code_page == 437 ? entry.from_437 : entry.from_850)});
    // The loop takes a copy of each row, because the raw high bytes of one are replaced by their
    // decoded text. Any code page other than 437 is treated as 850 here.
    for (auto row : written_rows()) {
        if (row[1] == "HIGH.ZIP")
            row[3] = code_page == 437 ? HIGH_HALF_437 : HIGH_HALF_850;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// UTF-8 at the edges of each sequence length, and a byte order mark that
// is not at the start of the file.
const std::vector<fields> UTF8_ROWS = {
    {"win3/utf8", "CAFE.ZIP", "920141", "Café crème ß"},
    {"win3/utf8", "EDGES.ZIP", "920142",
     "\u0080 \u07ff \u0800 \uffff \U00010000 \U0010ffff \U0001d11e"},
    {"win3/utf8", "BOM.ZIP", "920143", "\ufeff inside"},
    {"win3/utf8", "PRIVET.ZIP", "920144", "Привет, \"мир\""},
};

TEST(gondrell_load, stores_every_field_of_a_hostile_file_exactly)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    directory.write("index.txt", hostile_index());
    convert_index(directory);
    // The lines gondrell would not write are added behind its own output, so that one load meets
    // both kinds in one file.
    auto file = directory.read("entries.csv");
    for (const auto& row : written_rows())
        file += file_line(row);
    directory.write("entries.csv", file);

    // UTF-8: the plain rows, UTF-8 at its edges, behind a byte order mark.
    std::string utf8_file = "\xef\xbb\xbf";
    table_rows utf8_expected;
    // Looking at the description is enough, since the other fields of these rows are ASCII. The
    // cast matters where plain char is signed: there a byte from 80h up is negative and would pass
    // as less than 80h.
    const auto is_ascii = [](const fields& row) {
        return std::ranges::all_of(row[3],
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // ASCII bytes mean the same in UTF-8, so those rows are reused. The four code page entries and
    // HIGH.ZIP drop out, which leaves 20 rows, and the four of UTF8_ROWS make 24.
    for (const auto& row : hostile_rows(437))
        if (is_ascii(row)) {
            utf8_file += file_line(row);
            utf8_expected.push_back(row);
        }
    for (const auto& row : UTF8_ROWS) {
        utf8_file += file_line(row);
        utf8_expected.push_back(row);
    }
    std::sort(utf8_expected.begin(), utf8_expected.end());
    // The mark at the start of the file must not become part of the first field, while the one
    // inside BOM.ZIP's description must be kept as a character. The expected rows hold the second
    // and not the first.
    directory.write("utf8.csv", utf8_file);

    struct setting {
        std::vector<std::string> options;
        std::string file;
        table_rows expected;
    };
    // The first setting names no code page and expects 437, which pins that as the loader's
    // default. The same file is then read as 850, so a difference between the two results comes
    // from the option alone.
    const std::array settings = {
        setting{{}, "entries.csv", hostile_rows(437)},
        setting{{"--code-page", "850"}, "entries.csv", hostile_rows(850)},
        setting{{"--code-page", "UTF-8"}, "utf8.csv", utf8_expected},
    };
    for (const auto& database : databases.all()) {
        for (const auto& each : settings) {
            SCOPED_TRACE(database->name() + " " + each.file + " "
                         + (each.options.empty() ? "437" : each.options.back()));
            // The loader has to create the table afresh for each setting; with rows left from the
            // one before, the comparison of the whole table would fail.
            database->remove_table();
            const auto loaded = load(directory, *database, each.options, each.file);
            EXPECT_EQ(loaded.status, 0);
            EXPECT_EQ(loaded.standard_output, loaded_message(each.expected.size()));
            EXPECT_EQ(loaded.standard_error, "");
            EXPECT_EQ(shown(database->read()), shown(each.expected));
        }
    }
}

// Says what place_file puts under the case's name: a file with its bytes, an empty directory, or
// nothing.
enum class file_kind { file, directory, none };

// A file handed to the loader, what it must say and with what status, and
// the rows it must add, as "directory|name|date|description" lines.
struct load_case {
    std::string_view what;
    std::string_view bytes;
    // The tests hold the loader to four kinds of result: 0 for a load that was stored, 1 for a
    // file it refuses, 2 for a wrong command line, 3 for trouble with the table or the database. A
    // signal gives 128 plus its number.
    int status = 0;
    std::string_view error = {};  // standard error behind "gondrell-load: entries.csv: "
    // Used when the status is 0. It is empty for a refused file, which must add nothing.
    std::string_view loaded = {};
    std::vector<std::string> options = {};
    file_kind kind = file_kind::file;
    std::string_view file_name = "entries.csv";
};

// Many refusal cases begin with this good line and have the bad one second. The loader has then
// already accepted a row when it meets the error, so the checks show that the row is taken back
// and that lines are counted from 1.
constexpr std::string_view WHOLE_LINE = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n";
constexpr std::string_view WHOLE_ROW = "win3/a|A.ZIP|920101|whole\n";
constexpr std::string_view NOT_FOUR_1 = "line 1: is not four quoted fields ending in CR LF\n";
constexpr std::string_view NOT_FOUR_2 = "line 2: is not four quoted fields ending in CR LF\n";
constexpr std::string_view NO_LINE_END_2 = "line 2: ends without its CR LF\n";
constexpr std::string_view NOT_UTF8_2 = "line 2: is not valid UTF-8\n";

const std::vector<load_case> LOAD_CASES = {
    {.what = "one line", .bytes = WHOLE_LINE, .loaded = WHOLE_ROW},
    {.what = "no line", .bytes = ""},
    {.what = "a Ctrl-Z behind a whole line, and bytes behind it",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n\x1a\"win3/b\",\"B\"\r\n\0x"sv,
     .loaded = WHOLE_ROW},
    {.what = "a word that holds \",x",
     .bytes = "\"win3/a\",\"A\",x\",\"920101\",\"d\"\r\n",
     .loaded = "win3/a|A\",x|920101|d\n"},
    {.what = "UTF-8 named utf8, its byte order mark skipped",
     .bytes = "\xef\xbb\xbf\"win3/a\",\"EURO.ZIP\",\"920121\",\"5 €\"\r\n",
     .loaded = "win3/a|EURO.ZIP|920121|5 €\n",
     .options = {"--code-page", "uTF8"}},
    {.what = "a file named -", .bytes = WHOLE_LINE, .loaded = WHOLE_ROW, .file_name = "-"},
    {.what = "a line ending in LF alone, after an inch mark",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"3.5\"\"\n",
     .status = 1,
     .error = "line 2: ends in LF alone, not CR LF\n"},
    {.what = "a NUL in a line",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"b\0c\"\r\n"sv,
     .status = 1,
     .error = "line 2: holds a NUL byte\n"},
    {.what = "a last line without its CR LF",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"3.5\"\"",
     .status = 1,
     .error = NO_LINE_END_2},
    {.what = "a last line that ends in CR alone",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"b\"\r",
     .status = 1,
     .error = NO_LINE_END_2},
    {.what = "a line cut by a Ctrl-Z",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"b\x1a\"\r\n",
     .status = 1,
     .error = NO_LINE_END_2},
    {.what = "a line of two fields",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n\"win3/a\",\"B.ZIP\"\r\n",
     .status = 1,
     .error = NOT_FOUR_2},
    {.what = "a line without its closing quote",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"open\r\n",
     .status = 1,
     .error = NOT_FOUR_1},
    {.what = "a line without its opening quote",
     .bytes = "win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n",
     .status = 1,
     .error = NOT_FOUR_1},
    {.what = "a line that begins with a comma and no quote",
     .bytes = ",win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n",
     .status = 1,
     .error = NOT_FOUR_1},
    {.what = "a catalogue line of the other program",
     .bytes = "\" \",\"win3/a\",\"SAY.ZIP\",\" \",\" \",\" \",920106,\"say \"hi\"\"\r\n",
     .status = 1,
     .error = "line 1: is not a gondrell line: its directory is neither empty nor begins with "
              "win3\n"},
    {.what = "a byte that code page 1252 leaves undefined",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\x81\"\r\n",
     .status = 1,
     .error = "line 2: cannot be decoded from code page 1252\n",
     .options = {"--code-page", "1252"}},
    {.what = "a byte order mark in a code page",
     .bytes = "\xef\xbb\xbf\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n",
     .status = 1,
     .error = "line 1: begins with a UTF-8 byte-order mark; load it with --code-page UTF-8\n"},
    {.what = "a lone continuation byte",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\x80\"\r\n",
     .status = 1,
     .error = NOT_UTF8_2,
     .options = {"--code-page", "UTF-8"}},
    {.what = "an overlong slash",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\xc0\xaf\"\r\n",
     .status = 1,
     .error = NOT_UTF8_2,
     .options = {"--code-page", "UTF-8"}},
    {.what = "a surrogate",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\xed\xa0\x80\"\r\n",
     .status = 1,
     .error = NOT_UTF8_2,
     .options = {"--code-page", "UTF-8"}},
    {.what = "a sequence cut short",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\xe2\x82\"\r\n",
     .status = 1,
     .error = NOT_UTF8_2,
     .options = {"--code-page", "UTF-8"}},
    {.what = "a code point past U+10FFFF",
     .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
              "\"win3/a\",\"B.ZIP\",\"920102\",\"\xf4\x90\x80\x80\"\r\n",
     .status = 1,
     .error = NOT_UTF8_2,
     .options = {"--code-page", "UTF-8"}},
    {.what = "no file",
     .bytes = {},
     .status = 1,
     .error = "No such file or directory\n",
     .kind = file_kind::none},
    {.what = "a directory",
     .bytes = {},
     .status = 1,
     .error = "Is a directory\n",
     .kind = file_kind::directory},
};

// Puts the case's file into `directory`.
void place_file(const scratch_directory& directory, const load_case& row)
{
    // With file_kind::none nothing is made, and the name must be free already; the caller clears
    // it after each case.
    if (row.kind == file_kind::file)
        directory.write(row.file_name, row.bytes);
    else if (row.kind == file_kind::directory)
        std::filesystem::create_directory(directory / row.file_name);
}

// Loads the case onto a table that holds the kept row, and where there is
// no table: the status, every byte of both messages and every row after.
void check_load_case(const scratch_directory& directory, const target_database& database,
                     const load_case& row)
{
    // The first round shows that rows already there survive, whether the file is taken or refused.
    // The second shows that a load creates its table and that a refused one leaves none behind.
    for (const bool kept_table : {true, false}) {
        SCOPED_TRACE(kept_table ? "onto a table with a kept row" : "with no table");
        if (kept_table)
            database.make_kept_table();
        else
            database.remove_table();
        const auto loaded = load(directory, database, row.options, std::string(row.file_name));
        EXPECT_EQ(loaded.status, row.status);
        // An accepted file of no lines gives an empty list here, and in the round without a table
        // it stays empty: the table must exist and hold nothing. That is told apart from a
        // refusal, where NO_TABLE is expected.
        auto expected = row.status == 0 ? rows_from_text(row.loaded) : table_rows{};
        if (row.status == 0) {
            EXPECT_EQ(loaded.standard_output, loaded_message(expected.size()));
            EXPECT_EQ(loaded.standard_error, "");
        } else {
            EXPECT_EQ(loaded.standard_output, "");
            EXPECT_EQ(escaped(loaded.standard_error),
                      escaped("gondrell-load: " + std::string(row.file_name) + ": "
                              + std::string(row.error)));
        }
        // The kept row is expected after a refusal as well, and then it is the whole table.
        if (kept_table)
            expected.push_back(target_database::KEPT_ROW);
        else if (row.status != 0)
            expected = NO_TABLE;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(database.read()), shown(expected));
    }
}

TEST(gondrell_load, loads_each_file_whole_or_refuses_it_in_one_line_untouched)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    for (const auto& row : LOAD_CASES) {
        SCOPED_TRACE(row.what);
        place_file(directory, row);
        for (const auto& database : databases.all()) {
            SCOPED_TRACE(database->name());
            check_load_case(directory, *database, row);
        }
        // remove_all takes a file or a directory and accepts a missing name. The name has to be
        // free again, or the case without a file would find the one before it.
        std::filesystem::remove_all(directory / row.file_name);
    }
}

TEST(gondrell_load, refuses_a_file_it_may_not_read)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    // The file is written first and then loses its permissions, since it could not be written
    // afterwards. check_load_case places no file itself, so it meets this one.
    directory.write("entries.csv", WHOLE_LINE);
    ::chmod((directory / "entries.csv").c_str(), 0);
    for (const auto& database : databases.all()) {
        SCOPED_TRACE(database->name());
        check_load_case(
            directory, *database,
            {.what = "unreadable", .bytes = {}, .status = 1, .error = "Permission denied\n"});
    }
}

// An existing table the load appends to, and what the load must say: nothing
// when it takes the file, else the line behind "gondrell-load: entries.csv: ".
struct table_case {
    // Has to create a table called entries that INSERT_KEPT can fill, because make_kept_table runs
    // both in one script.
    std::string_view create;
    std::string_view refusal;
};

constexpr std::string_view TWO_LINES = "\"win3/a\",\"A.ZIP\",\"000412\",\"1E5\"\r\n"
                                       "\"win3/a\",\"B.ZIP\",\"920102\",\"longer\"\r\n";
constexpr std::string_view TWO_ROWS = "win3/a|A.ZIP|000412|1E5\nwin3/a|B.ZIP|920102|longer\n";

// SQLite would keep 000412 as 412 in a column of another affinity than TEXT.
const std::array SQLITE_TABLES = {
    table_case{"CREATE TABLE entries(directory TEXT, name VARCHAR(2), date CHARACTER(6),"
               " description CLOB);\n",
               ""},
    table_case{"CREATE TABLE entries(directory TEXT, name TEXT, date INTEGER, description TEXT);\n",
               "the column entries.date is INTEGER, not TEXT\n"},
    table_case{"CREATE TABLE entries(directory TEXT, name TEXT, date NUMERIC, description TEXT);\n",
               "the column entries.date is NUMERIC, not TEXT\n"},
    table_case{"CREATE TABLE entries(directory TEXT, name TEXT, date, description TEXT);\n",
               "the column entries.date is untyped, not TEXT\n"},
    table_case{"CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description BLOB);\n",
               "the column entries.description is BLOB, not TEXT\n"},
    table_case{"CREATE TABLE entries(directory TEXT, name TEXT, day TEXT, description TEXT);\n",
               "the table entries has no column date\n"},
};

// PostgreSQL would pad a char(n), turn a number or a date into its own
// form, or refuse the text itself.
const std::array POSTGRESQL_TABLES = {
    table_case{"CREATE TABLE entries(directory text, name varchar(8), date varchar(6),"
               " description varchar);\n",
               ""},
    table_case{"CREATE TABLE entries(directory text, name text, date char(6), description text);\n",
               "the column entries.date is character(6), not text or varchar\n"},
    table_case{"CREATE TABLE entries(directory text, name text, date integer, description text);\n",
               "the column entries.date is integer, not text or varchar\n"},
    table_case{"CREATE TABLE entries(directory text, name text, date numeric, description text);\n",
               "the column entries.date is numeric, not text or varchar\n"},
    table_case{"CREATE TABLE entries(directory text, name text, date date, description text);\n",
               "the column entries.date is date, not text or varchar\n"},
    table_case{
        "CREATE TABLE entries(directory text, name text, date text, description varchar(4));\n",
        "line 2: value too long for type character varying(4) in column description\n"},
};

void check_table_cases(const scratch_directory& directory, const target_database& database,
                       std::span<const table_case> cases)
{
    // One file serves all the tables of the list; just the table changes from case to case.
    directory.write("entries.csv", TWO_LINES);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.create);
        // Drops the table of the case before and makes this one, so the kept row is its single row
        // when the load starts.
        database.make_kept_table(row.create);
        const auto loaded = load(directory, database);
        if (row.refusal.empty()) {
            EXPECT_EQ(loaded.status, 0);
            EXPECT_EQ(loaded.standard_output, loaded_message(2));
            auto expected = rows_from_text(TWO_ROWS);
            expected.push_back(target_database::KEPT_ROW);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown(database.read()), shown(expected));
        } else {
            // The file itself is good here, so the status is 3 and not the 1 of a refused file.
            EXPECT_EQ(loaded.status, 3);
            EXPECT_EQ(loaded.standard_error,
                      "gondrell-load: entries.csv: " + std::string(row.refusal));
            // The kept row alone, in whatever form the table keeps it.
            EXPECT_EQ(database.execute("SELECT count(*) FROM entries;\n").standard_output, "1\n");
        }
    }
}

TEST(gondrell_load, appends_only_to_a_table_that_stores_text_exactly)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    for (const auto& database : databases.all()) {
        SCOPED_TRACE(database->name());
        // The list follows the database, since the two differ in type names and in wording. As
        // spans the lists may have different lengths.
        check_table_cases(directory, *database,
                          database->name() == "sqlite"
                              ? std::span<const table_case>(SQLITE_TABLES)
                              : std::span<const table_case>(POSTGRESQL_TABLES));
    }
}

// A database of the scratch server in `encoding`, and a file loaded into it
// from `code_page` in the environment `environment`: the rows it must hold
// afterwards, or the refusal of the load.
struct encoding_case {
    // `environment` is given to the loader alone; the test reads the table back with a psql of its
    // own. An empty `refusal` means that the load must succeed, and `loaded` then lists the rows
    // it adds to the kept one.
    std::string_view what;
    std::string_view database;
    std::string_view bytes;
    std::string_view code_page;
    std::vector<std::string> environment;
    std::string_view loaded;
    std::string_view refusal = {};
};

// The refusals can be followed by hand. Byte 8Fh is П in code page 866, which is D0 9F in UTF-8
// and has no place in LATIN1, hence the bytes in that message. DDh is ¦, U+00A6, in code page 850;
// EUC_JP accepts it but returns U+FFE4, so the load has to compare what comes back and not just
// see whether the server took it.
const std::array ENCODING_CASES = {
    encoding_case{"Latin text from 850, whatever PGCLIENTENCODING says",
                  "utf8",
                  "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Caf\x82 cr\x8ame \xdd\"\r\n",
                  "850",
                  {"PGCLIENTENCODING=LATIN1"},
                  "win3/a|CAFE.ZIP|920121|Café crème ¦\n"},
    encoding_case{"Cyrillic from 866, whatever PGOPTIONS says",
                  "utf8",
                  "\"win3/a\",\"PRIVET.ZIP\",\"920122\",\"\x8f\xe0\xa8\xa2\xa5\xe2\"\r\n",
                  "866",
                  {"PGOPTIONS=-c client_encoding=LATIN1"},
                  "win3/a|PRIVET.ZIP|920122|Привет\n"},
    encoding_case{"Latin text into LATIN1",
                  "latin1",
                  "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Caf\x82 cr\x8ame\"\r\n",
                  "850",
                  {"PGCLIENTENCODING=UTF8"},
                  "win3/a|CAFE.ZIP|920121|Café crème\n"},
    encoding_case{"Cyrillic into LATIN1, which cannot hold it",
                  "latin1",
                  "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                  "\"win3/a\",\"PRIVET.ZIP\",\"920122\",\"\x8f\xe0\xa8\xa2\xa5\xe2\"\r\n",
                  "866",
                  {},
                  "",
                  "line 2: character with byte sequence 0xd0 0x9f in encoding \"UTF8\" has no "
                  "equivalent in encoding \"LATIN1\"\n"},
    encoding_case{"a broken bar into EUC_JP, which gives back another character",
                  "euc_jp",
                  "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                  "\"win3/a\",\"BAR.ZIP\",\"920122\",\"a \xdd b\"\r\n",
                  "850",
                  {},
                  "",
                  "line 2: the character U+00A6 comes back as U+FFE4 from the database's encoding "
                  "EUC_JP\n"},
    encoding_case{"Latin text into SQL_ASCII, as UTF-8 bytes",
                  "sql_ascii",
                  "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Caf\x82 cr\x8ame\"\r\n",
                  "850",
                  {"PGCLIENTENCODING=LATIN1"},
                  "win3/a|CAFE.ZIP|920121|Café crème\n"},
};

TEST(gondrell_load, hands_postgresql_utf8_whatever_the_session_and_database_encoding)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    const auto programs = postgres_programs();
    if (!programs)
        GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
    scratch_directory directory;
    const scratch_postgres server(*programs, directory);
    ASSERT_TRUE(server.running()) << directory.read("server.log");
    // template0 is needed because PostgreSQL refuses to copy template1 into a database of another
    // encoding. The names are the ones the cases give in `database`.
    ASSERT_EQ(server
                  .psql("CREATE DATABASE utf8 ENCODING 'UTF8' TEMPLATE template0;\n"
                        "CREATE DATABASE latin1 ENCODING 'LATIN1' TEMPLATE template0;\n"
                        "CREATE DATABASE euc_jp ENCODING 'EUC_JP' TEMPLATE template0;\n"
                        "CREATE DATABASE sql_ascii ENCODING 'SQL_ASCII' TEMPLATE template0;\n")
                  .status,
              0);
    for (const auto& row : ENCODING_CASES) {
        SCOPED_TRACE(row.what);
        const postgresql_database database(server, std::string(row.database));
        // Several cases share a database, so the table is made anew for each and holds the kept
        // row alone.
        database.make_kept_table();
        directory.write("entries.csv", row.bytes);
        auto request = loader_request(directory, database,
                                      {"--code-page", std::string(row.code_page)});
        request.environment = row.environment;
        const auto loaded = run_program(request);
        if (row.refusal.empty()) {
            EXPECT_EQ(loaded.status, 0) << loaded.standard_error;
            EXPECT_EQ(loaded.standard_error, "");
        } else {
            EXPECT_EQ(loaded.status, 3);
            EXPECT_EQ(loaded.standard_error,
                      "gondrell-load: entries.csv: " + std::string(row.refusal));
        }
        // A refused case has an empty `loaded`, which gives no rows, so the kept row is all that
        // may be found: the good first line of the file must be gone as well.
        auto expected = rows_from_text(row.loaded);
        expected.push_back(target_database::KEPT_ROW);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(database.read()), shown(expected));
    }
}

TEST(gondrell_load, appends_as_a_role_that_may_only_insert)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    const auto programs = postgres_programs();
    if (!programs)
        GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
    scratch_directory directory;
    const scratch_postgres server(*programs, directory);
    ASSERT_TRUE(server.running()) << directory.read("server.log");
    const postgresql_database database(server, "postgres");
    database.make_kept_table();
    // The grant comes after the table is made, as dropping a table drops its grants too. INSERT
    // brings no right to SELECT, so the loader must check the columns and store its rows without
    // reading the table.
    ASSERT_EQ(server.psql("CREATE ROLE loader LOGIN;\nGRANT INSERT ON entries TO loader;\n").status,
              0);
    directory.write("entries.csv", TWO_LINES);

    auto request = loader_request(directory, database, {});
    // Index 1 is the conninfo because no options are passed and the kind stands at 0. The test's
    // own reads still go through `database`, whose role may read the table.
    request.arguments[1] = server.conninfo("postgres", "loader");
    const auto loaded = run_program(request);
    EXPECT_EQ(loaded.status, 0) << loaded.standard_error;
    EXPECT_EQ(loaded.standard_output, loaded_message(2));
    auto expected = rows_from_text(TWO_ROWS);
    expected.push_back(target_database::KEPT_ROW);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown(database.read()), shown(expected));
}

TEST(gondrell_load, creates_a_lasting_table_whatever_the_search_path_puts_first)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    const auto programs = postgres_programs();
    if (!programs)
        GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
    scratch_directory directory;
    const scratch_postgres server(*programs, directory);
    ASSERT_TRUE(server.running()) << directory.read("server.log");
    // A new database has no table entries, so the loader must create it, and where it does so is
    // what this test is about.
    ASSERT_EQ(server.psql("CREATE DATABASE fresh;\n").status, 0);
    const postgresql_database database(server, "fresh");
    directory.write("entries.csv", TWO_LINES);

    auto request = loader_request(directory, database, {});
    // With pg_temp first in the path, an unqualified CREATE TABLE makes a temporary table, which
    // goes when the loader's session ends. Reading public.entries by its full name from another
    // session finds the rows only if the table was made to last.
    request.environment = {"PGOPTIONS=-c search_path=pg_temp,public"};
    const auto loaded = run_program(request);
    EXPECT_EQ(loaded.status, 0) << loaded.standard_error;
    EXPECT_EQ(shown(database.read("public.entries")), shown(rows_from_text(TWO_ROWS)));
}

// The writing end of a FIFO, opened once the reader has opened it.
class fifo_writer {
public:
    explicit fifo_writer(const std::filesystem::path& fifo)
    {
        ::signal(SIGPIPE, SIG_IGN);
        // SIGPIPE has been set to be ignored, for the whole test program from here on, so that a
        // write after the loader has gone fails with an error instead of ending the tests.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Opening a FIFO for writing without blocking fails as long as no one has it open for
        // reading. Trying every 10 ms therefore waits for the loader, but for 10 seconds at most;
        // a blocking open would hang for good if the loader ended before it reached the file.
        // After the deadline opened() is false.
        while (descriptor < 0 && std::chrono::steady_clock::now() < deadline) {
            descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (descriptor < 0)
                std::this_thread::sleep_for(10ms);
        }
        // Clears O_NONBLOCK again, so that a write to a full pipe waits for the reader. With the
        // flag left on it would fail, and write() would drop the rest of its bytes.
        if (descriptor >= 0)
            ::fcntl(descriptor, F_SETFL, 0);
    }
    ~fifo_writer() { close(); }
    // Two copies would both close the same descriptor number, and the second might by then belong
    // to another file.
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;

    bool opened() const { return descriptor >= 0; }
    void write(std::string_view bytes) const
    {
        // One write may take just part of the bytes, so the loop goes on with the remainder. On an
        // error, such as a reader that has ended, the rest is given up silently; the test sees the
        // outcome in the loader's status and messages.
        while (!bytes.empty()) {
            const auto written = ::write(descriptor, bytes.data(), bytes.size());
            if (written <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Closing the writing end is what gives the reader its end of file. Setting the descriptor to
    // -1 lets a test close early and the destructor call this again without effect.
    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

private:
    int descriptor = -1;
};

// A whole line whose name is `prefix` and its number.
std::string numbered_line(std::size_t number, std::string_view prefix = "N")
{
    return "\"win3/many\",\"" + std::string(prefix) + std::to_string(number)
        + ".ZIP\",\"920101\",\"line " + std::to_string(number) + " of many, \"quoted\"\"\r\n";
}

// The numbers run from 0 to count - 1. The prefix starts the name and tells which load a row came
// from.
std::string numbered_lines(std::size_t count, std::string_view prefix = "N")
{
    std::string lines;
    for (std::size_t number = 0; number < count; ++number)
        lines += numbered_line(number, prefix);
    return lines;
}

constexpr std::string_view INTERRUPTED
    = "gondrell-load: entries.csv: interrupted; nothing was loaded\n";

TEST(gondrell_load, a_signal_during_the_load_stores_nothing)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    for (const auto& database : databases.all()) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(database->name() + " signal " + std::to_string(signal));
            database->remove_table();
            // A FIFO keeps the load open for as long as the test holds the writing end, so the
            // signal is sure to come before the end of the input.
            ASSERT_EQ(::mkfifo((directory / "entries.csv").c_str(), 0600), 0);
            // The loader must be started before fifo_writer is made, because the writer can open
            // the FIFO only once someone reads it.
            running_program loading(loader_request(directory, *database, {}));
            fifo_writer feed(directory / "entries.csv");
            ASSERT_TRUE(feed.opened());
            // Waiting in a read here means that the loader has started up and wants input; the
            // lines are fed after that.
            ASSERT_TRUE(loading.waits_in_a_read());
            feed.write(numbered_lines(1000));
            // Every line fed has been read, and most are in the table's transaction.
            ASSERT_TRUE(loading.waits_in_a_read());
            loading.send_signal(signal);
            // A program that took the signal for nothing would end the load here.
            feed.write(numbered_lines(10, "LATE"));
            feed.close();
            const auto loaded = loading.finish();
            // The status a shell would show for the signal: 130 for SIGINT, 143 for SIGTERM, 129
            // for SIGHUP.
            EXPECT_EQ(loaded.status, 128 + signal);
            EXPECT_EQ(loaded.standard_output, "");
            EXPECT_EQ(loaded.standard_error, INTERRUPTED);
            // The load would have created the table, so the interruption has to undo that as well
            // as the rows.
            EXPECT_EQ(shown(database->read()), shown(NO_TABLE));
            // mkfifo fails on a name that exists, so the FIFO must go before the next signal's
            // turn.
            std::filesystem::remove(directory / "entries.csv");
        }
    }
}

// Another session holds the table's lock, so that the load waits in the
// database: a signal must end that wait too, and SQLite's gives up after
// 10 seconds.
TEST(gondrell_load, a_signal_ends_the_wait_for_a_lock_and_sqlite_gives_up_after_10_seconds)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    directory.write("entries.csv", TWO_LINES);
    for (const auto& database : databases.all()) {
        SCOPED_TRACE(database->name());
        const bool sqlite = database->name() == "sqlite";
        database->make_kept_table();
        run_request hold;
        // Both holders take their lock and then sleep inside the open transaction, since ending
        // the transaction or the session would release it. The SQLite shell runs the arguments
        // behind the file one after another. LOCK TABLE without a mode takes ACCESS EXCLUSIVE, the
        // mode that `held` looks for below.
        if (sqlite) {
            hold.program = SQLITE3_PROGRAM;
            hold.arguments = {"collection.db", "BEGIN EXCLUSIVE", ".system sleep 20"};
        } else {
            hold = databases.server()->psql_request(
                "BEGIN;\nLOCK TABLE entries;\nSELECT 'held';\nSELECT pg_sleep(30);\n", {},
                "postgres");
        }
        hold.directory = directory.path();
        // Into a file: the shell's sleep outlives the shell, and would hold a pipe.
        hold.output = test_support::output_channel::file;
        running_program holder(hold);
        // Asks whether the holder has its lock yet, without disturbing it. For SQLite, BEGIN
        // IMMEDIATE fails while another process holds the file; if it succeeds, the shell ends and
        // its transaction goes with it. PostgreSQL lists the lock in pg_locks, and the count is 1
        // once it is granted.
        const auto held = [&] {
            const auto result = database->execute(
                sqlite ? "BEGIN IMMEDIATE;\n"
                       : "SELECT count(*) FROM pg_locks WHERE relation = 'entries'::regclass"
                         " AND mode = 'AccessExclusiveLock' AND granted;\n");
            return sqlite ? result.status != 0 : result.standard_output == "1\n";
        };
        // Polls for about 5 seconds at the least. Starting the load before the lock is held would
        // let it finish and leave nothing to interrupt.
        for (int tries = 0; tries < 500 && !held(); ++tries)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(held());

        // Within its wait, far from 10 seconds, and before the alarm ends it.
        auto request = loader_request(directory, *database, {});
        request.time_limit_seconds = 8;
        running_program loading(request);
        // Gives the loader time to start and reach the lock; the signal is meant to end the wait
        // there.
        std::this_thread::sleep_for(500ms);
        loading.send_signal(SIGINT);
        const auto interrupted = loading.finish();
        EXPECT_EQ(interrupted.status, 128 + SIGINT);
        EXPECT_EQ(interrupted.standard_error, INTERRUPTED);

        if (sqlite) {
            // The limit is raised above the loader's own ten seconds, so that it is the loader
            // that gives up. The holder's 20 seconds of sleep outlast both this wait and the half
            // second before it.
            request.time_limit_seconds = 20;
            const auto started = std::chrono::steady_clock::now();
            const auto timed_out = run_program(request);
            // The lower bound shows that the loader kept trying instead of failing at the first
            // refusal; it is set a second under ten to leave some slack.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
            EXPECT_EQ(timed_out.status, 3);
            EXPECT_EQ(timed_out.standard_error,
                      "gondrell-load: entries.csv: database is locked (another load held it for "
                      "more than 10 seconds)\n");
        }
        // The holder has to be gone before the table is read: both locks shut out readers too, and
        // the read would wait or fail.
        holder.send_signal(SIGKILL);
        holder.finish();
        // The server's side of the session sleeps on, lock and all, unless ended.
        if (!sqlite)
            database->execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                              " WHERE pid <> pg_backend_pid() AND query LIKE '%pg_sleep%';\n");
        EXPECT_EQ(shown(database->read()), shown({target_database::KEPT_ROW}));
    }
}

TEST(gondrell_load, a_file_that_grows_while_it_is_read_loads_as_it_was_or_not_at_all)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    // A line has at least 58 bytes, so the file is over 11 MB. The loader is thus still far from
    // the end when the first mebibyte has been read and the file is changed.
    constexpr std::size_t LINES = 200000;
    const auto lines = numbered_lines(LINES);
    for (const auto& database : databases.all()) {
        SCOPED_TRACE(database->name());
        database->remove_table();
        directory.write("entries.csv", lines);
        running_program loading(loader_request(directory, *database, {}));
        // Waits until the load has read 1 MiB, so that the change falls into the reading and not
        // before it. A negative count ends the wait too.
        while (loading.bytes_read() >= 0 && loading.bytes_read() < (1 << 20))
            std::this_thread::sleep_for(1ms);
        {
            // Half a line: a load that read on past its start would blame it.
            std::ofstream appended(directory / "entries.csv", std::ios::binary | std::ios::app);
            appended << "\"win3/late\",\"LATE.ZIP\",\"92";
        }
        const auto loaded = loading.finish();
        // Both outcomes are allowed, since it depends on timing which one happens. What is ruled
        // out is anything between: a part of the lines, the late half line stored, or an error
        // blaming it.
        if (loaded.status == 0) {
            EXPECT_EQ(loaded.standard_output, loaded_message(LINES));
            EXPECT_EQ(database->execute("SELECT count(*) FROM entries;\n").standard_output,
                      std::to_string(LINES) + "\n");
        } else {
            EXPECT_EQ(loaded.status, 1);
            EXPECT_EQ(
                loaded.standard_error,
                "gondrell-load: entries.csv: changed while it was read; nothing was loaded\n");
            EXPECT_EQ(shown(database->read()), shown(NO_TABLE));
        }
    }
}

TEST(gondrell_load, two_loads_at_once_into_one_new_table_both_land_whole)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    constexpr std::size_t LINES = 20000;
    directory.write("a.csv", numbered_lines(LINES, "A"));
    directory.write("b.csv", numbered_lines(LINES, "B"));
    for (const auto& database : databases.all()) {
        // Which load comes first is up to chance, so the race is run five times for each database,
        // every time without a table. Both loads then try to create it, and the one that comes
        // second has to append.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(database->name() + " round " + std::to_string(round));
            database->remove_table();
            running_program first(loader_request(directory, *database, {}, "a.csv"));
            running_program second(loader_request(directory, *database, {}, "b.csv"));
            // Both loads are already running here, so the order in which they are waited for does
            // not put one before the other.
            const auto first_loaded = first.finish();
            const auto second_loaded = second.finish();
            EXPECT_EQ(first_loaded.status, 0) << first_loaded.standard_error;
            EXPECT_EQ(second_loaded.status, 0) << second_loaded.standard_error;
            // The first letter of a name tells the file it came from. The counts must be full for
            // both, so neither load may lose rows to the other or replace its table.
            EXPECT_EQ(database
                          ->execute("SELECT substr(name, 1, 1), count(*) FROM entries"
                                    " GROUP BY 1 ORDER BY 1;\n")
                          .standard_output,
                      "A|" + std::to_string(LINES) + "\nB|" + std::to_string(LINES) + "\n");
        }
    }
}

// A command line the loader refuses before it opens anything, and the
// reason it gives.
struct usage_case {
    std::vector<std::string> arguments;
    // A std::string and not a view, because the last case builds its reason by joining LONG_NAME
    // to a text, and a view of that temporary would dangle.
    std::string reason;
};

// One character over the longest name that is accepted; the test of folded names loads into one of
// 63. It stands above USAGE_CASES, which copies it while being initialized.
const std::string LONG_NAME(64, 't');

// An option is recognized behind the operands as well, so -t there is an unknown option and not a
// fourth operand. An empty table name is reported like a missing value, while a name with a
// character outside the plain set, such as the ï, is repeated in the message.
const std::array USAGE_CASES = {
    usage_case{{}, "missing operand"},
    usage_case{{"sqlite", "collection.db"}, "missing operand"},
    usage_case{{"sqlite", "collection.db", "entries.csv", "more.csv"},
               "too many operands: more.csv"},
    usage_case{{"mysql", "collection.db", "entries.csv"},
               "unknown database mysql: sqlite or postgresql"},
    usage_case{{"--frobnicate", "sqlite", "collection.db", "entries.csv"},
               "unknown option --frobnicate"},
    usage_case{{"sqlite", "collection.db", "entries.csv", "-t"}, "unknown option -t"},
    usage_case{{"sqlite", "collection.db", "entries.csv", "--table"},
               "option --table needs a value"},
    usage_case{{"sqlite", "collection.db", "entries.csv", "--code-page"},
               "option --code-page needs a value"},
    usage_case{{"--code-page", "latin1", "sqlite", "collection.db", "entries.csv"},
               "unknown code page: latin1"},
    usage_case{{"--code-page", "99999", "sqlite", "collection.db", "entries.csv"},
               "unknown code page: 99999"},
    usage_case{{"--table", "1st", "sqlite", "collection.db", "entries.csv"},
               "not a plain table name: 1st"},
    usage_case{{"--table", "my-table", "sqlite", "collection.db", "entries.csv"},
               "not a plain table name: my-table"},
    usage_case{{"--table", "entries; DROP TABLE x", "sqlite", "collection.db", "entries.csv"},
               "not a plain table name: entries; DROP TABLE x"},
    usage_case{{"--table", "", "sqlite", "collection.db", "entries.csv"},
               "option --table needs a value"},
    usage_case{{"--table", "naïve", "sqlite", "collection.db", "entries.csv"},
               "not a plain table name: naïve"},
    usage_case{{"--table", LONG_NAME, "sqlite", "collection.db", "entries.csv"},
               "not a plain table name: " + LONG_NAME},
};

// A refusal prints exactly this behind its reason; --help prints more, so there it is compared as
// the beginning.
constexpr std::string_view USAGE = "Usage: gondrell-load [OPTIONS] sqlite DATABASE-FILE FILE\n"
                                   "       gondrell-load [OPTIONS] postgresql CONNINFO FILE\n";

// Passes the arguments as they are, for tests of the command line itself. loader_request would put
// in the database's operands and the file.
run_result run_loader(const scratch_directory& directory, const std::vector<std::string>& arguments)
{
    run_request request;
    request.program = LOADER;
    request.arguments = arguments;
    request.directory = directory.path();
    request.error = error_channel::file;
    request.time_limit_seconds = 30;
    return run_program(request);
}

TEST(gondrell_load, refuses_a_wrong_command_line_before_touching_anything)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    scratch_directory directory;
    directory.write("entries.csv", WHOLE_LINE);
    for (const auto& row : USAGE_CASES) {
        SCOPED_TRACE(row.reason);
        const auto refused = run_loader(directory, row.arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.standard_output, "");
        EXPECT_EQ(refused.standard_error,
                  "gondrell-load: " + std::string(row.reason) + "\n" + std::string(USAGE));
        // SQLite makes the database file when it first writes to it, so its absence shows that the
        // refused command stored nothing there.
        EXPECT_FALSE(directory.exists("collection.db"));
    }
}

TEST(gondrell_load, prints_its_help_and_version)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    scratch_directory directory;
    const auto version = run_loader(directory, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standard_output, "gondrell-load " PROJECT_VERSION "\n");
    EXPECT_EQ(version.standard_error, "");
    // With one operand of three the command line is incomplete, yet --help must win over the
    // complaint about it and end with status 0.
    const auto help = run_loader(directory, {"sqlite", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.standard_output.starts_with(USAGE)) << help.standard_output;
    for (const auto option : {"--code-page N", "--table NAME", "--help", "--version"})
        EXPECT_NE(help.standard_output.find(option), std::string::npos) << option;
    EXPECT_EQ(help.standard_error, "");
}

TEST(gondrell_load, takes_its_options_anywhere_and_folds_the_table_name)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    directory.write("entries.csv", "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Caf\x82\"\r\n");
    // 63 characters, the most the loader takes. Its capital T makes the folding visible here too.
    const std::string longest = "T" + std::string(62, 'x');
    for (const auto& database : databases.all()) {
        SCOPED_TRACE(database->name());
        for (const auto& table : {std::string("Catalogue_2"), longest}) {
            SCOPED_TRACE(table);
            auto folded = table;
            // The expected name is all small letters: Catalogue_2 becomes catalogue_2, both in the
            // message and as the table to be read.
            std::ranges::transform(folded, folded.begin(), [](char c) { return std::tolower(c); });
            database->remove_table(folded);
            auto arguments = database->operands();
            // Puts the option between the kind and the database, and the other one goes behind the
            // file. For SQLite the command reads sqlite --code-page 850 collection.db entries.csv
            // --table Catalogue_2.
            arguments.insert(arguments.begin() + 1, {"--code-page", "850"});
            arguments.insert(arguments.end(), {"entries.csv", "--table", table});
            const auto loaded = run_loader(directory, arguments);
            EXPECT_EQ(loaded.status, 0) << loaded.standard_error;
            EXPECT_EQ(loaded.standard_output, loaded_message(1, folded));
            EXPECT_EQ(shown(database->read(folded)),
                      shown({{"win3/a", "CAFE.ZIP", "920121", "Café"}}));
        }
    }
}

TEST(gondrell_load, a_database_it_cannot_open_is_refused_in_one_line)
{
    if (LOADER.empty())
        GTEST_SKIP() << NO_LOADER;
    scratch_directory directory;
    directory.write("entries.csv", WHOLE_LINE);
    // SQLite creates a missing file but not the directories above it, so this open fails for root
    // as well.
    const auto sqlite = run_loader(directory, {"sqlite", "no/such/directory.db", "entries.csv"});
    EXPECT_EQ(sqlite.status, 3);
    EXPECT_EQ(sqlite.standard_error, "gondrell-load: entries.csv: unable to open database file\n");
    // libpq takes a host that begins with a slash as the directory of a Unix socket. No server
    // listens there, so connecting fails at once and without the network.
    const auto postgresql = run_loader(
        directory,
        {"postgresql", "host=" + (directory / "no-server").string() + " dbname=x", "entries.csv"});
    EXPECT_EQ(postgresql.status, 3);
    EXPECT_TRUE(postgresql.standard_error.starts_with("gondrell-load: entries.csv: "))
        << postgresql.standard_error;
    // libpq's own wording varies and may run over several lines, so the test fixes just the
    // loader's prefix and that the whole message takes one line.
    EXPECT_EQ(std::ranges::count(postgresql.standard_error, '\n'), 1) << postgresql.standard_error;
}

// A load that runs past a second: a first part of the lines at once, the
// rest when the second has passed. The loader looks at the clock only now
// and then, so the rest is many lines.
constexpr std::size_t FIRST_LINES = 1000;
constexpr std::size_t SLOW_LINES = 3000;

TEST(gondrell_load, shows_its_progress_on_a_terminal_only)
{
    scratch_directory directory;
    load_databases databases(directory);
    REQUIRE_LOADER_AND(databases);
    const auto& database = *databases.all().front();
    const auto lines = numbered_lines(SLOW_LINES);
    const auto first_part = lines.find("N" + std::to_string(FIRST_LINES) + ".ZIP") - 1;
    {
        SCOPED_TRACE("standard error on a terminal");
        database.remove_table();
        auto arguments = database.operands();
        arguments.push_back("/dev/stdin");
        // The loader's standard error is the terminal, so session.finish() returns the progress
        // display as its output, while the message of the finished load goes to the file
        // .standard-output, read below.
        test_support::terminal_session session(
            LOADER, arguments, directory.path(),
            {.input_on_pipe = true, .output_to_file = true, .error_on_terminal = true});
        session.feed(std::string_view(lines).substr(0, first_part));
        // Longer than the second that has to pass before progress is shown.
        std::this_thread::sleep_for(1200ms);
        session.feed(std::string_view(lines).substr(first_part));
        session.end_input();
        const auto loaded = session.finish();
        EXPECT_EQ(loaded.status, 0);
        EXPECT_EQ(directory.read(".standard-output"), loaded_message(SLOW_LINES));
        // Each showing rewrites the line in place, and the last is erased.
        const auto& terminal = loaded.standard_output;
        EXPECT_TRUE(terminal.starts_with("\r/dev/stdin: line ")) << escaped(terminal);
        // The text searched for is 18 characters long: the CR, ten for /dev/stdin and seven for
        // the colon, the word line and its two spaces. The number therefore begins at last + 18.
        const auto last = terminal.rfind("\r/dev/stdin: line ");
        const auto number_end = terminal.find_first_not_of("0123456789", last + 18);
        // The offsets below need something behind the number, namely the blanks that erase the
        // line; without them the substring would be cut wrongly.
        ASSERT_NE(number_end, std::string::npos) << escaped(terminal);
        const auto last_number = std::stoul(terminal.substr(last + 18, number_end - last - 18));
        // More than 1000 shows that the display was written after the pause, when the second part
        // was being read.
        EXPECT_GT(last_number, FIRST_LINES);
        EXPECT_LE(last_number, SLOW_LINES);
        // A pipe has no size to give a share of.
        EXPECT_EQ(terminal.find('%'), std::string::npos) << escaped(terminal);
        EXPECT_EQ(terminal.substr(number_end).find_first_not_of("\r "), std::string::npos)
            << escaped(terminal);
    }
    {
        SCOPED_TRACE("standard error in a file");
        database.remove_table();
        // The same lines with the same pause, so the second passes here as well. Standard error
        // now goes to a file, and an empty one shows that the terminal and not the time decides
        // about the display.
        ASSERT_EQ(::mkfifo((directory / "entries.csv").c_str(), 0600), 0);
        running_program loading(loader_request(directory, database, {}));
        fifo_writer feed(directory / "entries.csv");
        feed.write(std::string_view(lines).substr(0, first_part));
        std::this_thread::sleep_for(1200ms);
        feed.write(std::string_view(lines).substr(first_part));
        feed.close();
        const auto loaded = loading.finish();
        EXPECT_EQ(loaded.status, 0);
        EXPECT_EQ(loaded.standard_output, loaded_message(SLOW_LINES));
        EXPECT_EQ(loaded.standard_error, "");
    }
}

}  // namespace
