// The database import file must load into real databases: gondrell converts
// the bundled sample index, and the sqlite3 shell and a PostgreSQL server of
// the test's own load the result as CSV, field by field; and an index of
// hostile descriptions loads with the exact recipes of share/, every field
// equal to its source after decoding from the DOS code page. Both recipes
// load each file of a table exactly or refuse it with their reason, leaving
// the table as it was: PostgreSQL's on a UTF8 and a LATIN1 database, with a
// client encoding of LATIN1 set, as a role that may only insert.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <unistd.h>

using test_support::escaped;
using test_support::run_program;
using test_support::run_request;
using test_support::run_result;
using test_support::scratch_directory;
using namespace std::string_view_literals;

namespace {

// A constexpr view, so that recipe_case can take it as the default of its table member.
constexpr std::string_view TEXT_TABLE
    = "CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);\n";
// The same text as a std::string, for joining with + into scripts. It must stay above KEPT_ENTRY,
// which is built from it: dynamic initialisation within one source file runs in the order of
// definition.
const std::string CREATE_TABLE(TEXT_TABLE);

// Converts index.txt in `directory` into entries.csv there.
void convert_index(const scratch_directory& directory)
{
    // Both file names are relative, so the program has to run in the scratch directory, and
    // index.txt must have been written there before the call.
    run_request convert;
    convert.program = GONDRELL_PROGRAM;
    convert.arguments = {"index.txt", "entries.csv"};
    convert.directory = directory.path();
    // An ASSERT macro needs a function that returns void and leaves only that function. After a
    // failed conversion the calling test goes on, and its own checks then fail on the entries.csv
    // that did not come out.
    ASSERT_EQ(run_program(convert).status, 0);
}

// Converts the sample index into entries.csv in `directory`.
void convert_sample(const scratch_directory& directory)
{
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "index.txt");
    convert_index(directory);
}

TEST(database_import, the_sample_index_loads_into_sqlite_field_by_field)
{
    // The build defines SQLITE3_PROGRAM as an empty string when it found no shell, and the test is
    // then skipped rather than failed.
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    if (sqlite.empty())
        GTEST_SKIP() << "no sqlite3 shell was found when the tests were configured";
    scratch_directory directory;
    convert_sample(directory);

    run_request load;
    load.program = sqlite;
    load.arguments = {":memory:"};
    load.directory = directory.path();
    // The table has to exist before .import, since the shell would otherwise take the first CSV
    // line as column names. The database lives in memory and ends with the process, so the queries
    // must be in the same script. Quote mode prints an empty string as '' and a null as NULL, and
    // the last query counts only true empty strings, which is the 1 that ends the expected output.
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

// The server programs of the newest PostgreSQL installed the Debian way,
// which keeps them off PATH.
std::optional<std::filesystem::path> postgres_programs()
{
    std::optional<std::filesystem::path> newest;
    // With an error code the iterator does not throw when the directory is missing. It equals the
    // end iterator instead, the loop body never runs, and the function returns nothing, which the
    // tests turn into a skip.
    std::error_code missing;
    for (const auto& version :
         std::filesystem::directory_iterator("/usr/lib/postgresql", missing)) {
        const auto programs = version.path() / "bin";
        // A version directory without initdb, such as one with only client programs, is passed
        // over. Paths compare element by element as text, so .../16/bin wins over .../15/bin in
        // whatever order the directory lists them.
        if (std::filesystem::exists(programs / "initdb") && (!newest || programs > *newest))
            newest = programs;
    }
    return newest;
}

// A PostgreSQL server of the test's own: a new cluster in a scratch
// directory, reached only through a Unix socket there, stopped whatever
// happens. The server refuses to run as root, so it then runs as postgres.
class scratch_postgres {
public:
    // Every step that fails returns early and leaves started false. The destructor then has no
    // server to stop, and the tests find out through running(), which they must assert before the
    // first psql call.
    scratch_postgres(const std::filesystem::path& programs, const scratch_directory& directory)
        : programs(programs)
        , directory(directory)
    {
        // As any other user the commands run directly and as_server_user stays empty.
        if (::geteuid() == 0) {
            const passwd* account = ::getpwnam("postgres");
            if (account == nullptr)
                return;
            std::filesystem::path root = directory.path();
            // The server account has to own the scratch directory before initdb runs, because
            // initdb creates the data directory inside it and the server later puts its log and
            // its socket there.
            if (::chown(root.c_str(), account->pw_uid, account->pw_gid) != 0)
                return;
            // Set only after the chown has succeeded; as_server puts these words in front of each
            // server command from here on.
            as_server_user = {"/usr/sbin/runuser", "-u", "postgres", "--"};
        }
        // Trust authentication lets psql log in as any role without a password, whichever system
        // user runs the test. The C locale goes with every encoding, which the later test needs to
        // create a UTF8 and a LATIN1 database in one cluster. Syncing to disk is left out as the
        // cluster is thrown away.
        const auto initialised = as_server({(programs / "initdb").string(), "-D", data(), "-A",
                                            "trust", "-U", "postgres", "--no-sync", "-E", "UTF8",
                                            "--locale=C"});
        if (initialised.status != 0)
            return;
        // -w makes pg_ctl return only once the server accepts connections, so a psql call may
        // follow at once. The empty listen_addresses turns TCP off, so the server takes no network
        // port from another one on the machine. What the server writes goes to server.log, which
        // the tests print when it did not start.
        const auto listening = as_server(
            {(programs / "pg_ctl").string(), "-D", data(), "-l",
             (directory / "server.log").string(), "-w", "-o",
             "-k " + directory.path().string() + " -c listen_addresses=''", "start"});
        started = listening.status == 0;
    }

    ~scratch_postgres()
    {
        // Immediate mode skips the orderly shutdown, since nobody reads the cluster again. -w
        // waits until the server is gone, so that it no longer writes into the scratch directory
        // when that is destroyed after this object.
        if (started)
            as_server(
                {(programs / "pg_ctl").string(), "-D", data(), "-m", "immediate", "-w", "stop"});
    }

    bool running() const { return started; }

    // Runs a psql script as `user` on `database` (the cluster's superuser on
    // its first database unless told), in the scratch directory, with
    // `environment` (NAME=value) added to the test's own; what psql writes
    // to standard error comes in its standard output.
    run_result psql(const std::string& script, const std::vector<std::string>& environment = {},
                    const std::string& database = "postgres",
                    const std::string& user = "postgres") const
    {
        // psql runs as the test's own user even when the server runs as postgres; only as_server
        // changes the user.
        run_request request;
        request.program = "/bin/sh";
        // The word after the shell text becomes $0, the psql path, and the rest become "$@", so no
        // argument is split or expanded again. exec replaces the shell, so the status is psql's
        // own. -X ignores a personal psqlrc, and -q, -A and -t leave bare rows with "|" between
        // fields. With ON_ERROR_STOP psql ends at the first failing statement with status 3, which
        // the refusal tests look for.
        request.arguments = {"-c",
                             "exec \"$0\" \"$@\" 2>&1",
                             (programs / "psql").string(),
                             "-h",
                             directory.path().string(),
                             "-U",
                             user,
                             "-d",
                             database,
                             "-X",
                             "-q",
                             "-A",
                             "-t",
                             "-v",
                             "ON_ERROR_STOP=1"};
        request.standard_input = script;
        request.directory = directory.path();
        request.environment = environment;
        return run_program(request);
    }

private:
    std::string data() const { return (directory / "data").string(); }

    // The first word of `command` must be a program path. It becomes the program itself when the
    // prefix is empty, and an argument of runuser otherwise.
    run_result as_server(std::vector<std::string> command) const
    {
        std::vector<std::string> whole = as_server_user;
        whole.insert(whole.end(), command.begin(), command.end());
        run_request request;
        request.program = whole.front();
        request.arguments.assign(whole.begin() + 1, whole.end());
        request.directory = directory.path();
        return run_program(request);
    }

    std::filesystem::path programs;
    // Only a reference is kept, so the scratch directory must be declared before the server.
    // Destruction in reverse order then stops the server first and removes its files afterwards.
    const scratch_directory& directory;
    std::vector<std::string> as_server_user;
    bool started = false;
};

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
    ASSERT_TRUE(server.running()) << directory.read("server.log");

    // \copy reads the file in psql, on the client's side, so the relative name works from the
    // scratch directory and the server account needs no right to read the file. The null setting
    // prints NULL as (null), which would otherwise look just like an empty string.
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

// An entry of the hostile index whose description is plain ASCII: it reads
// the same from every code page.
struct plain_entry {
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
    plain_entry{"PCT.ZIP", "920110", "100% o'clock, '%s' and 50%"},
    plain_entry{"EMPTY.ZIP", "920111", ""},
    plain_entry{"\"ODD,NAME\"", "\"9201,12\"", "quotes and commas in both words"},
    plain_entry{"TABS.ZIP", "920113", "tab\there\vand\fform feed, spaces behind  "},
    plain_entry{"CTRL.ZIP", "920114", "\x01\x1e\x1f\x7f control bytes"},
};

// An entry whose description holds bytes above 7Fh, with the description as
// it reads in UTF-8 from code page 437 and from code page 850.
struct code_page_entry {
    std::string_view name;
    std::string_view date;
    std::string_view description;
    std::string_view from_437;
    std::string_view from_850;
};

// The coins and mixed entries tell the two code pages apart: byte 9Bh is ¢ in 437 and ø in 850.
// The other two must read the same from both, so a load with the wrong page shows in exactly two
// rows.
constexpr std::array CODE_PAGE_ENTRIES = {
    code_page_entry{"CAFE.ZIP", "920121", "Caf\x82 cr\x8ame", "Café crème", "Café crème"},
    code_page_entry{"COINS.ZIP", "920122", "\x9b\x9c\x9d coins", "¢£¥ coins", "ø£Ø coins"},
    code_page_entry{"BOX.ZIP", "920123", "\xb0\xdb\xc9\xcd\xbb box", "░█╔═╗ box", "░█╔═╗ box"},
    code_page_entry{"MIXED.ZIP", "920124", "\xd5\xe1\xfd\xff", "╒ß²\u00a0", "ıß²\u00a0"},
};

using fields = std::array<std::string, 4>;

// The hostile index: an entry before any header, one header, every entry of
// both tables.
std::string hostile_index()
{
    // The entry above the header has no directory yet and must load with an empty one. The header
    // gives win3/hostile to every entry after it, up to the end of the index.
    std::string index = "VORNAL collection index\r\n"
                        "readme.txt  921201  Before any header, \"quoted\"\r\n"
                        "*** win3/hostile - descriptions no CSV reader takes ***\r\n";
    // Two spaces stand between the parts: COMMAS.ZIP becomes "COMMAS.ZIP  920108  ,,," and a CR
    // LF. For EMPTY.ZIP the line ends right after the second pair of spaces, so its description is
    // empty.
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

// Every row of the hostile index as it must come back from `code_page`,
// sorted.
std::vector<fields> hostile_fields(int code_page)
{
    // Follows hostile_index entry by entry, so a line added there by hand needs its row here as
    // well.
    std::vector<fields> rows{{"", "readme.txt", "921201", "Before any header, \"quoted\""}};
    for (const auto& entry : PLAIN_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(entry.description)});
    for (const auto& entry : CODE_PAGE_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(code_page == 437 ? entry.from_437 : entry.from_850)});
    // The queries have no ORDER BY, so both sides of the comparison are sorted, field by field
    // from the directory on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The bytes of a hexadecimal text, or the text itself behind "(not hex) ".
std::string from_hex(std::string_view hex)
{
    // The digits stand twice, with small and then capital letters, because PostgreSQL's encode
    // writes small ones and SQLite's hex capitals. The remainder by 16 joins the halves: "a" is at
    // 10 and "A" at 26, and both give 10. Any other character gives -1.
    const auto digit = [](char c) {
        const auto position = std::string_view("0123456789abcdef0123456789ABCDEF").find(c);
        return position == std::string_view::npos ? -1 : static_cast<int>(position % 16);
    };
    std::string bytes;
    // Takes two digits at a time: "4b45" gives 4 * 16 + 11 = 75, "K", and then 69, "E". An empty
    // text gives an empty string, while the word NULL fails at its N and comes back marked, so the
    // two stay distinct.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        if (digit(hex[at]) < 0 || digit(hex[at + 1]) < 0)
            return "(not hex) " + std::string(hex);
        bytes += static_cast<char>(digit(hex[at]) * 16 + digit(hex[at + 1]));
    }
    // The loop leaves a single last digit unread, and "4b4" would pass as "K" without this check.
    if (hex.size() % 2 != 0)
        return "(not hex) " + std::string(hex);
    return bytes;
}

// The rows of a query that gives four fields a line in hexadecimal, joined
// by "|", sorted; a line of another shape gives its text as the first field.
std::vector<fields> rows_from_hex(const std::string& output)
{
    std::vector<fields> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        fields row;
        std::size_t start = 0;
        for (std::size_t field = 0; field < row.size(); ++field) {
            // The first three fields end at a bar and the last one at the end of the line.
            // "|4B|39|61" gives an empty field, "K", "9" and "a". A surplus bar lands in the last
            // field, where from_hex marks it as not hexadecimal.
            const auto end = field + 1 < row.size() ? line.find('|', start) : line.size();
            if (end == std::string::npos) {
                // Replaces the fields decoded so far and leaves the other three empty. A message
                // printed among the rows thus becomes a row of its own, and the failed comparison
                // shows its text.
                row = {"(not four fields) " + line};
                break;
            }
            row[field] = from_hex(std::string_view(line).substr(start, end - start));
            start = end + 1;
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string recipe(std::string_view name)
{
    // Opened in binary, so the recipe reaches the database program byte for byte. A file that
    // cannot be opened gives an empty text, and the test then fails on the rows it misses.
    std::ifstream file(std::filesystem::path(SHARE_DIRECTORY) / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// In hexadecimal a bar, a quote or a control byte within a field cannot be taken for the layout of
// the output, and the terminal's or locale's encoding plays no part.
const std::string SQLITE_FIELDS_IN_HEX
    = "SELECT ifnull(hex(directory), 'NULL') || '|' || ifnull(hex(name), 'NULL') || '|' ||"
      " ifnull(hex(date), 'NULL') || '|' || ifnull(hex(description), 'NULL') FROM entries;\n";

// convert_to gives the UTF-8 bytes whatever the database and client encodings are. coalesce is
// needed because concat_ws leaves out null arguments, and a null would otherwise shorten the row
// to three fields instead of showing as NULL.
const std::string POSTGRESQL_FIELDS_IN_HEX
    = "SELECT concat_ws('|', coalesce(encode(convert_to(directory, 'UTF8'), 'hex'), 'NULL'),"
      " coalesce(encode(convert_to(name, 'UTF8'), 'hex'), 'NULL'),"
      " coalesce(encode(convert_to(date, 'UTF8'), 'hex'), 'NULL'),"
      " coalesce(encode(convert_to(description, 'UTF8'), 'hex'), 'NULL')) FROM entries;\n";

// The code pages the hostile index is loaded from: 437 as the recipes'
// default, with no setting, and 850 named.
struct code_page_setting {
    int code_page;
    std::vector<std::string> environment;
};

const std::array CODE_PAGE_SETTINGS = {
    code_page_setting{437, {"INDEX_FILE=entries.csv"}},
    code_page_setting{850, {"INDEX_FILE=entries.csv", "INDEX_CODE_PAGE=850"}},
};

TEST(database_import, the_exact_recipe_loads_every_field_into_sqlite)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    if (sqlite.empty())
        GTEST_SKIP() << "no sqlite3 shell was found when the tests were configured";
    for (const auto& setting : CODE_PAGE_SETTINGS) {
        SCOPED_TRACE(setting.code_page);
        // A new directory for each setting, so collection.db starts without the rows of the round
        // before.
        scratch_directory directory;
        directory.write("index.txt", hostile_index());
        convert_index(directory);

        run_request load;
        load.program = sqlite;
        load.arguments = {"collection.db"};
        load.directory = directory.path();
        load.environment = setting.environment;
        // The table is not created here, so the recipe has to do that itself. The query follows in
        // the same script, and any line the recipe printed to standard output would count as an
        // extra row and fail the comparison.
        load.standard_input = recipe("load-sqlite.sql") + SQLITE_FIELDS_IN_HEX;
        const auto loaded = run_program(load);
        EXPECT_EQ(loaded.status, 0);
        EXPECT_EQ(rows_from_hex(loaded.standard_output), hostile_fields(setting.code_page));
    }
}

TEST(database_import, the_exact_recipe_loads_every_field_into_postgresql)
{
    const auto programs = postgres_programs();
    if (!programs)
        GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin";
    scratch_directory directory;
    directory.write("index.txt", hostile_index());
    convert_index(directory);
    const scratch_postgres server(*programs, directory);
    ASSERT_TRUE(server.running()) << directory.read("server.log");
    // One server serves both settings, so the table of the round before is dropped first. In the
    // first round there is none, and PostgreSQL would send a notice about it. psql() joins
    // standard error to the output, where that notice would be read as a row, so notices are
    // turned off.
    const auto script = "SET client_min_messages = warning;\n"
                        "DROP TABLE IF EXISTS entries;\n\\i '" SHARE_DIRECTORY
                        "/load-postgresql.sql'\n"
        + POSTGRESQL_FIELDS_IN_HEX;
    for (const auto& setting : CODE_PAGE_SETTINGS) {
        SCOPED_TRACE(setting.code_page);
        const auto loaded = server.psql(script, setting.environment);
        EXPECT_EQ(loaded.status, 0);
        EXPECT_EQ(rows_from_hex(loaded.standard_output), hostile_fields(setting.code_page));
    }
}

// Files that are not whole GONDRELL files, which the recipes refuse without
// touching the table; no bytes stands for a name that names no file.
struct refused_file {
    std::string_view what;
    std::optional<std::string_view> bytes;
};

// Where the fault is in the second line, the first is whole. A recipe that inserted lines before
// it had checked the entire file would leave that row, with the description "whole", beside the
// kept one.
constexpr std::array REFUSED_FILES = {
    refused_file{"a last line cut short",
                 "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                 "\"win3/a\",\"B.ZIP\",\"920102\",\"cut"},
    refused_file{"a line of two fields",
                 "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                 "\"win3/a\",\"B.ZIP\"\r\n"},
    refused_file{"a line without its closing quote", "\"win3/a\",\"A.ZIP\",\"920101\",\"open\r\n"},
    refused_file{"a line without its opening quote", "win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n"},
    refused_file{"a line ending in LF alone",
                 "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                 "\"win3/a\",\"B.ZIP\",\"920102\",\"ends \"\"\n"},
    refused_file{"no file", std::nullopt},
};

const std::string KEPT_ENTRY = CREATE_TABLE
    + "INSERT INTO entries VALUES ('win3/kept', 'KEPT.ZIP', '920101', 'kept');\n";

// The status shows that the recipe stopped, and a query in a second session shows what it left in
// the table. Either database can be missing, and the other is still tested.
TEST(database_import, the_exact_recipes_refuse_a_file_that_is_not_whole)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    const auto programs = postgres_programs();
    if (sqlite.empty() && !programs)
        GTEST_SKIP() << "neither a sqlite3 shell nor PostgreSQL server programs were found";
    scratch_directory directory;
    // Optional because the server starts only if its programs are there. It is declared after the
    // directory, so it is stopped before the directory goes.
    std::optional<scratch_postgres> server;
    if (programs) {
        server.emplace(*programs, directory);
        ASSERT_TRUE(server->running()) << directory.read("server.log");
    }
    for (const auto& file : REFUSED_FILES) {
        SCOPED_TRACE(file.what);
        // The case without a file writes nothing, so the file of the case before it must not be
        // left behind.
        std::filesystem::remove(directory / "entries.csv");
        if (file.bytes)
            directory.write("entries.csv", *file.bytes);
        const std::vector<std::string> environment{"INDEX_FILE=entries.csv"};
        if (!sqlite.empty()) {
            // KEPT_ENTRY creates the table, which would fail on a database that has it already.
            std::filesystem::remove(directory / "collection.db");
            run_request load;
            load.program = sqlite;
            load.arguments = {"collection.db"};
            load.directory = directory.path();
            load.environment = environment;
            load.standard_input = KEPT_ENTRY + recipe("load-sqlite.sql");
            EXPECT_EQ(run_program(load).status, 1);
            // A second process opens the database file again, so it sees only what was really
            // committed: the kept row and nothing of the refused file.
            load.standard_input = "SELECT description FROM entries;\n";
            load.environment.clear();
            EXPECT_EQ(run_program(load).standard_output, "kept\n");
        }
        if (server) {
            // Status 3 is psql's for an error inside a script with ON_ERROR_STOP. A failed
            // connection ends with 2, so it cannot pass for a refusal.
            EXPECT_EQ(server
                          ->psql("DROP TABLE IF EXISTS entries;\n" + KEPT_ENTRY
                                     + "\\i '" SHARE_DIRECTORY "/load-postgresql.sql'\n",
                                 environment)
                          .status,
                      3);
            EXPECT_EQ(server->psql("SELECT description FROM entries;\n").standard_output, "kept\n");
        }
    }
}

enum class file_kind { file, directory, none };

// A file handed to both recipes, on a table that holds one kept row: what
// must come back behind it, as "directory|name|date|description" lines, or,
// when it is refused, what each recipe says (PostgreSQL's own text when it
// differs, and a LATIN1 database's when only that one refuses).
struct recipe_case {
    std::string_view what;
    // The views own nothing, so the text behind them must outlive the row. For the table of cases
    // these are literals.
    std::string_view bytes;
    // Lists only the new rows, as each check puts the kept row in front. It is empty where both
    // recipes refuse, but filled where only the LATIN1 database does, because SQLite and the UTF8
    // database still load the file.
    std::string_view loaded;
    std::string_view refusal = {};
    // Needed where the databases stop for different reasons: with an INTEGER date column the
    // SQLite recipe gives its own message, while PostgreSQL reports the type error itself.
    std::string_view postgresql_refusal = {};
    std::string_view latin1_refusal = {};
    std::string_view file_name = "entries.csv";
    file_kind kind = file_kind::file;
    // Without a value INDEX_CODE_PAGE stays unset and the recipe falls back on its default.
    std::optional<std::string_view> code_page = std::nullopt;
    std::string_view table = TEXT_TABLE;
};

constexpr std::string_view WHOLE_LINE = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n";
constexpr std::string_view WHOLE_ROW = "win3/a|A.ZIP|920101|whole\n";
constexpr std::string_view NOT_FOUR_FIELDS_1 = "line 1 is not four quoted fields ending in CR LF";
constexpr std::string_view NOT_FOUR_FIELDS_2 = "line 2 is not four quoted fields ending in CR LF";

// Most cases put a whole line before the bad one, so a partial load would show. In the Cyrillic
// case 8Fh is П in code page 866 and D0 9F in UTF-8, the bytes that the LATIN1 database names;
// there even the first line, which LATIN1 could hold, must not stay. Fields are parted by "," with
// both quotes, so A",x remains one name. The NUL case needs the sv suffix, as a plain literal
// would end at the NUL.
const std::array RECIPE_CASES = {
    recipe_case{.what = "Latin text from 850, whatever the client encoding",
                .bytes = "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Caf\x82 cr\x8ame\"\r\n",
                .loaded = "win3/a|CAFE.ZIP|920121|Café crème\n",
                .code_page = "850"},
    recipe_case{.what = "Cyrillic from 866, which LATIN1 cannot hold",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"PRIVET.ZIP\",\"920122\",\"\x8f\xe0\xa8\xa2\xa5\xe2\"\r\n",
                .loaded = "win3/a|A.ZIP|920101|whole\nwin3/a|PRIVET.ZIP|920122|Привет\n",
                .latin1_refusal = "0xd0 0x9f in encoding \"UTF8\" has no equivalent in encoding"
                                  " \"LATIN1\"\nCONTEXT:  COPY gondrell_rows, line 2\n",
                .code_page = "866"},
    recipe_case{
        .what = "a catalogue line of the other program",
        .bytes
        = "\" \",\"win3/a\",\"SAY.ZIP\",\" \",\" \",\" \",920106,\"say \"hi\",\"then\"\"\r\n",
        .loaded = "",
        .refusal = "line 1 is not a gondrell line: its directory is neither empty nor"
                   " begins with win3"},
    recipe_case{.what = "a file named -",
                .bytes = WHOLE_LINE,
                .loaded = WHOLE_ROW,
                .file_name = "-"},
    recipe_case{.what = "a file name of shell syntax",
                .bytes = WHOLE_LINE,
                .loaded = WHOLE_ROW,
                .file_name = "$(touch x) `touch y` 'a;b' \"c|d\" -"},
    recipe_case{
        .what = "a table whose date is a number",
        .bytes = "\"win3/a\",\"A.ZIP\",\"000412\",\"1E5\"\r\n",
        .loaded = "",
        .refusal = "the table entries must have the text columns directory, name, date"
                   " and description",
        .postgresql_refusal = "column \"date\" is of type integer but expression is of type text",
        .table
        = "CREATE TABLE entries(directory TEXT, name TEXT, date INTEGER, description TEXT);\n"},
    recipe_case{.what = "a directory",
                .bytes = "",
                .loaded = "",
                .refusal = "cannot read the file to load: entries.csv",
                .kind = file_kind::directory},
    recipe_case{.what = "no file",
                .bytes = "",
                .loaded = "",
                .refusal = "cannot read the file to load: entries.csv",
                .kind = file_kind::none},
    recipe_case{.what = "an unknown code page",
                .bytes = WHOLE_LINE,
                .loaded = "",
                .refusal = "unknown code page: INDEX_CODE_PAGE=999",
                .code_page = "999"},
    recipe_case{.what = "every line ending in LF alone, after an inch mark",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"5.25\"\"\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"3.5\"\"\n",
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_1},
    recipe_case{.what = "UTF-8 as it is",
                .bytes = "\"win3/a\",\"CAFE.ZIP\",\"920121\",\"Café crème ß\"\r\n",
                .loaded = "win3/a|CAFE.ZIP|920121|Café crème ß\n",
                .code_page = "UTF-8"},
    recipe_case{.what = "UTF-8 named utf8",
                .bytes = "\"win3/a\",\"EURO.ZIP\",\"920121\",\"5 €\"\r\n",
                .loaded = "win3/a|EURO.ZIP|920121|5 €\n",
                .latin1_refusal = "0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in"
                                  " encoding \"LATIN1\"\nCONTEXT:  COPY gondrell_rows, line 1\n",
                .code_page = "utf8"},
    recipe_case{.what = "a byte that code page 1252 leaves undefined",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"\x81\"\r\n",
                .loaded = "",
                .refusal = "line 2 cannot be decoded from code page 1252",
                .code_page = "1252"},
    recipe_case{.what = "a line that begins with a comma and no quote",
                .bytes = ",win3/a\",\"A.ZIP\",\"920101\",\"x\"\r\n",
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_1},
    recipe_case{.what = "a word that holds \",x",
                .bytes = "\"win3/a\",\"A\",x\",\"920101\",\"d\"\r\n",
                .loaded = "win3/a|A\",x|920101|d\n"},
    recipe_case{.what = "a whole last line without its CR LF, after an inch mark",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"3.5\"\"",
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_2},
    recipe_case{.what = "a last line that ends in CR alone",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"b\"\r",
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_2},
    recipe_case{.what = "a line that holds a Ctrl-Z",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"b\x1a\"\r\n",
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_2},
    recipe_case{.what = "a line that holds a NUL",
                .bytes = "\"win3/a\",\"A.ZIP\",\"920101\",\"whole\"\r\n"
                         "\"win3/a\",\"B.ZIP\",\"920102\",\"b\0c\"\r\n"sv,
                .loaded = "",
                .refusal = NOT_FOUR_FIELDS_2},
};

// Descriptions that are not UTF-8, each loaded as UTF-8 on the second line
// of a file.
struct not_utf8 {
    std::string_view what;
    std::string_view description;
};

// C0 AF spells the slash, 2Fh, in two bytes where one is enough. ED A0 80 would be U+D800, half of
// a surrogate pair. E2 82 are the first two of the three bytes of the euro sign, and the closing
// quote follows where the third should be.
constexpr std::array NOT_UTF8 = {
    not_utf8{"a lone continuation byte", "\x80"},
    not_utf8{"an overlong slash", "\xc0\xaf"},
    not_utf8{"a surrogate", "\xed\xa0\x80"},
    not_utf8{"a sequence cut short", "\xe2\x82"},
};

// The rows of "directory|name|date|description" lines, sorted.
std::vector<fields> rows_from_text(std::string_view text)
{
    // Turns the expected text into the same sorted shape that rows_from_hex gives, so the two can
    // be compared directly.
    std::vector<fields> rows;
    while (!text.empty()) {
        const auto line = text.substr(0, text.find('\n'));
        // Removes the line and its line feed. The minimum matters for a last line without one,
        // where the length plus one would go past the end of the view.
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        fields row;
        std::size_t start = 0;
        for (std::size_t field = 0; field < row.size(); ++field) {
            // The expected lines come from the test's own tables and must hold three bars each;
            // unlike in rows_from_hex, this is not checked. The description runs to the end of the
            // line.
            const auto end = field + 1 < row.size() ? line.find('|', start) : line.size();
            row[field] = std::string(line.substr(start, end - start));
            start = end + 1;
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Puts the case's file into `directory`.
void place_file(const scratch_directory& directory, const recipe_case& row)
{
    // For file_kind::none neither branch applies and the name stays free.
    if (row.kind == file_kind::file)
        directory.write(row.file_name, row.bytes);
    else if (row.kind == file_kind::directory)
        std::filesystem::create_directory(directory / row.file_name);
}

std::vector<std::string> recipe_environment(const recipe_case& row)
{
    // The name travels as an environment value and not in the text of the script, so the case with
    // shell syntax tests what the recipe itself does with such a name.
    std::vector<std::string> environment{"INDEX_FILE=" + std::string(row.file_name)};
    if (row.code_page)
        environment.push_back("INDEX_CODE_PAGE=" + std::string(*row.code_page));
    return environment;
}

// Must give the same four values as INSERT_KEPT, because each check expects this row whether the
// file was loaded or refused.
const std::string KEPT_ROW = "win3/kept|KEPT.ZIP|920101|kept\n";
// Kept apart from the CREATE statement because a case may bring its own table. The quoted date
// also suits the INTEGER column, where it is converted to the number 920101.
const std::string INSERT_KEPT
    = "INSERT INTO entries VALUES ('win3/kept', 'KEPT.ZIP', '920101', 'kept');\n";

// The case's file loaded by the SQLite recipe onto its table with the kept
// row: every row that is there afterwards is checked, and what it says.
void check_sqlite_recipe(const std::filesystem::path& sqlite, const scratch_directory& directory,
                         const recipe_case& row)
{
    // Each case creates its own table, so it needs a new database file.
    std::filesystem::remove(directory / "collection.db");
    run_request load;
    load.program = sqlite;
    load.arguments = {"collection.db"};
    load.directory = directory.path();
    load.environment = recipe_environment(row);
    load.standard_input = std::string(row.table) + INSERT_KEPT + recipe("load-sqlite.sql");
    const auto loaded = run_program(load);
    if (row.refusal.empty()) {
        EXPECT_EQ(loaded.status, 0) << loaded.standard_output;
    } else {
        EXPECT_EQ(loaded.status, 1);
        // Looks for the reason within the output, since the shell may print other text around it.
        EXPECT_NE(loaded.standard_output.find(row.refusal), std::string::npos)
            << escaped(loaded.standard_output);
    }
    load.environment.clear();
    // Read by a new process, so rows left by an unfinished transaction would not count. A refused
    // case has an empty `loaded`, and the same comparison then demands the kept row alone.
    load.standard_input = SQLITE_FIELDS_IN_HEX;
    EXPECT_EQ(rows_from_hex(run_program(load).standard_output),
              rows_from_text(KEPT_ROW + std::string(row.loaded)));
}

// The casts let the query read the table whose date is an integer, as convert_to takes text.
// Without a coalesce a null is left out by concat_ws, and rows_from_hex reports the line as not
// having four fields.
const std::string POSTGRESQL_FIELDS_AS_TEXT_IN_HEX
    = "SELECT concat_ws('|', encode(convert_to(directory::text, 'UTF8'), 'hex'),"
      " encode(convert_to(name::text, 'UTF8'), 'hex'),"
      " encode(convert_to(date::text, 'UTF8'), 'hex'),"
      " encode(convert_to(description::text, 'UTF8'), 'hex')) FROM entries;\n";

// The same on `database`, as the role loader, which may only insert into
// the table, with a client encoding of LATIN1 in the environment.
void check_postgresql_recipe(const scratch_postgres& server, const std::string& database,
                             const recipe_case& row)
{
    // Runs as the superuser, since loader may not create tables. The grant has to be given again
    // each time because it disappears with the dropped table.
    ASSERT_EQ(server
                  .psql("SET client_min_messages = warning;\nDROP TABLE IF EXISTS entries;\n"
                            + std::string(row.table) + INSERT_KEPT
                            + "GRANT INSERT ON entries TO loader;\n",
                        {}, database)
                  .status,
              0);
    auto environment = recipe_environment(row);
    // libpq takes this as the client encoding of the session. The recipe has to decode the file
    // correctly in spite of it, which the Latin case from 850 checks.
    environment.push_back("PGCLIENTENCODING=LATIN1");
    const auto loaded = server.psql("\\i '" SHARE_DIRECTORY "/load-postgresql.sql'\n", environment,
                                    database, "loader");
    // The most specific text wins: the LATIN1 one on that database, then PostgreSQL's own, then
    // the common one. For the Cyrillic case this gives the conversion error on latin1 and an empty
    // text on utf8, where the load must succeed.
    auto refusal = row.postgresql_refusal.empty() ? row.refusal : row.postgresql_refusal;
    const bool latin1 = database == "latin1";
    if (latin1 && !row.latin1_refusal.empty())
        refusal = row.latin1_refusal;
    if (refusal.empty()) {
        EXPECT_EQ(loaded.status, 0) << loaded.standard_output;
    } else {
        EXPECT_EQ(loaded.status, 3);
        EXPECT_NE(loaded.standard_output.find(refusal), std::string::npos)
            << escaped(loaded.standard_output);
    }
    // Decided by the chosen refusal and not by `loaded`, which holds rows even in the cases that
    // only the LATIN1 database refuses.
    const auto expected = refusal.empty() ? KEPT_ROW + std::string(row.loaded) : KEPT_ROW;
    // Queried as the superuser, because loader has no right to select. The UTF-8 conversion makes
    // both databases comparable: é is the single byte E9 in LATIN1 and comes back as C3 A9 from
    // either.
    EXPECT_EQ(
        rows_from_hex(server.psql(POSTGRESQL_FIELDS_AS_TEXT_IN_HEX, {}, database).standard_output),
        rows_from_text(expected));
}

TEST(database_import, the_exact_recipes_load_each_file_exactly_or_refuse_it_untouched)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    const auto programs = postgres_programs();
    if (sqlite.empty() && !programs)
        GTEST_SKIP() << "neither a sqlite3 shell nor PostgreSQL server programs were found";
    scratch_directory directory;
    std::optional<scratch_postgres> server;
    // The names are also the database names, and check_postgresql_recipe compares with "latin1" to
    // choose the expected refusal.
    const std::array<std::string, 2> databases = {"utf8", "latin1"};
    if (programs) {
        server.emplace(*programs, directory);
        ASSERT_TRUE(server->running()) << directory.read("server.log");
        // Roles belong to the whole cluster, so one loader serves both databases. They are copied
        // from template0 because PostgreSQL allows another encoding than the template's only from
        // there.
        ASSERT_EQ(server
                      ->psql("CREATE ROLE loader LOGIN;\n"
                             "CREATE DATABASE utf8 ENCODING 'UTF8' TEMPLATE template0;\n"
                             "CREATE DATABASE latin1 ENCODING 'LATIN1' TEMPLATE template0;\n")
                      .status,
                  0);
    }
    // The file is placed once, read by each database program in turn, and removed at the end, so
    // no case sees the file of another. The traces name the case and the database in every failure
    // message.
    const auto check_both = [&](const recipe_case& row) {
        SCOPED_TRACE(row.what);
        place_file(directory, row);
        if (!sqlite.empty())
            check_sqlite_recipe(sqlite, directory, row);
        if (server)
            for (const auto& database : databases) {
                SCOPED_TRACE(database);
                check_postgresql_recipe(*server, database, row);
            }
        // Removes a file or a directory alike, and does nothing where the case made neither.
        std::filesystem::remove_all(directory / row.file_name);
    };
    for (const auto& row : RECIPE_CASES)
        check_both(row);
    for (const auto& sequence : NOT_UTF8) {
        const auto bytes = std::string(WHOLE_LINE) + "\"win3/a\",\"B.ZIP\",\"920102\",\""
            + std::string(sequence.description) + "\"\r\n";
        check_both({.what = sequence.what,
                    .bytes = bytes,
                    .loaded = "",
                    .refusal = "line 2 is not valid UTF-8",
                    .code_page = "UTF-8"});
    }
}

}  // namespace
