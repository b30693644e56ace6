// The database import file must load into real databases: gondrell converts
// the bundled sample index, and the sqlite3 shell and a PostgreSQL server of
// the test's own load the result as CSV, field by field; and an index of
// hostile descriptions loads with the exact recipes of share/, every field
// equal to its source after decoding from the DOS code page.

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

namespace {

const std::string CREATE_TABLE
    = "CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);\n";

// Converts index.txt in `directory` into entries.csv there.
void convert_index(const scratch_directory& directory)
{
    run_request convert;
    convert.program = GONDRELL_PROGRAM;
    convert.arguments = {"index.txt", "entries.csv"};
    convert.directory = directory.path();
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
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    if (sqlite.empty())
        GTEST_SKIP() << "no sqlite3 shell was found when the tests were configured";
    scratch_directory directory;
    convert_sample(directory);

    run_request load;
    load.program = sqlite;
    load.arguments = {":memory:"};
    load.directory = directory.path();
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
    std::error_code missing;
    for (const auto& version :
         std::filesystem::directory_iterator("/usr/lib/postgresql", missing)) {
        const auto programs = version.path() / "bin";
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
    scratch_postgres(const std::filesystem::path& programs, const scratch_directory& directory)
        : programs(programs)
        , directory(directory)
    {
        if (::geteuid() == 0) {
            const passwd* account = ::getpwnam("postgres");
            if (account == nullptr)
                return;
            std::filesystem::path root = directory.path();
            if (::chown(root.c_str(), account->pw_uid, account->pw_gid) != 0)
                return;
            as_server_user = {"/usr/sbin/runuser", "-u", "postgres", "--"};
        }
        const auto initialised = as_server({(programs / "initdb").string(), "-D", data(), "-A",
                                            "trust", "-U", "postgres", "--no-sync", "-E", "UTF8",
                                            "--locale=C"});
        if (initialised.status != 0)
            return;
        const auto listening = as_server(
            {(programs / "pg_ctl").string(), "-D", data(), "-l",
             (directory / "server.log").string(), "-w", "-o",
             "-k " + directory.path().string() + " -c listen_addresses=''", "start"});
        started = listening.status == 0;
    }

    ~scratch_postgres()
    {
        if (started)
            as_server(
                {(programs / "pg_ctl").string(), "-D", data(), "-m", "immediate", "-w", "stop"});
    }

    bool running() const { return started; }

    // Runs a psql script as the cluster's superuser, in the scratch directory,
    // with `environment` (NAME=value) added to the test's own.
    run_result psql(const std::string& script,
                    const std::vector<std::string>& environment = {}) const
    {
        run_request request;
        request.program = programs / "psql";
        request.arguments = {"-h", directory.path().string(),
                             "-U", "postgres",
                             "-d", "postgres",
                             "-X", "-q",
                             "-A", "-t",
                             "-v", "ON_ERROR_STOP=1"};
        request.standard_input = script;
        request.directory = directory.path();
        request.environment = environment;
        return run_program(request);
    }

private:
    std::string data() const { return (directory / "data").string(); }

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

// Every row of the hostile index as it must come back from `code_page`,
// sorted.
std::vector<fields> hostile_fields(int code_page)
{
    std::vector<fields> rows{{"", "readme.txt", "921201", "Before any header, \"quoted\""}};
    for (const auto& entry : PLAIN_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(entry.description)});
    for (const auto& entry : CODE_PAGE_ENTRIES)
        rows.push_back({"win3/hostile", std::string(entry.name), std::string(entry.date),
                        std::string(code_page == 437 ? entry.from_437 : entry.from_850)});
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The bytes of a hexadecimal text, or the text itself behind "(not hex) ".
std::string from_hex(std::string_view hex)
{
    const auto digit = [](char c) {
        const auto position = std::string_view("0123456789abcdef0123456789ABCDEF").find(c);
        return position == std::string_view::npos ? -1 : static_cast<int>(position % 16);
    };
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        if (digit(hex[at]) < 0 || digit(hex[at + 1]) < 0)
            return "(not hex) " + std::string(hex);
        bytes += static_cast<char>(digit(hex[at]) * 16 + digit(hex[at + 1]));
    }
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
            const auto end = field + 1 < row.size() ? line.find('|', start) : line.size();
            if (end == std::string::npos) {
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
    std::ifstream file(std::filesystem::path(SHARE_DIRECTORY) / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string SQLITE_FIELDS_IN_HEX
    = "SELECT ifnull(hex(directory), 'NULL') || '|' || ifnull(hex(name), 'NULL') || '|' ||"
      " ifnull(hex(date), 'NULL') || '|' || ifnull(hex(description), 'NULL') FROM entries;\n";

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
        scratch_directory directory;
        directory.write("index.txt", hostile_index());
        convert_index(directory);

        run_request load;
        load.program = sqlite;
        load.arguments = {"collection.db"};
        load.directory = directory.path();
        load.environment = setting.environment;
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
    const auto script = "DROP TABLE IF EXISTS entries;\n\\i '" SHARE_DIRECTORY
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

TEST(database_import, the_exact_recipes_refuse_a_file_that_is_not_whole)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    const auto programs = postgres_programs();
    if (sqlite.empty() && !programs)
        GTEST_SKIP() << "neither a sqlite3 shell nor PostgreSQL server programs were found";
    scratch_directory directory;
    std::optional<scratch_postgres> server;
    if (programs) {
        server.emplace(*programs, directory);
        ASSERT_TRUE(server->running()) << directory.read("server.log");
    }
    for (const auto& file : REFUSED_FILES) {
        SCOPED_TRACE(file.what);
        std::filesystem::remove(directory / "entries.csv");
        if (file.bytes)
            directory.write("entries.csv", *file.bytes);
        const std::vector<std::string> environment{"INDEX_FILE=entries.csv"};
        if (!sqlite.empty()) {
            std::filesystem::remove(directory / "collection.db");
            run_request load;
            load.program = sqlite;
            load.arguments = {"collection.db"};
            load.directory = directory.path();
            load.environment = environment;
            load.standard_input = KEPT_ENTRY + recipe("load-sqlite.sql");
            EXPECT_EQ(run_program(load).status, 1);
            load.standard_input = "SELECT description FROM entries;\n";
            load.environment.clear();
            EXPECT_EQ(run_program(load).standard_output, "kept\n");
        }
        if (server) {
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

}  // namespace
