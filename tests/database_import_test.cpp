// The database import file must load into real databases: gondrell converts
// the bundled sample index, and the sqlite3 shell and a PostgreSQL server of
// the test's own load the result as CSV, field by field.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using test_support::escaped;
using test_support::run_program;
using test_support::run_request;
using test_support::run_result;
using test_support::scratch_directory;

namespace {

const std::string CREATE_TABLE
    = "CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);\n";

// Converts the sample index into entries.csv in `directory`.
void convert_sample(const scratch_directory& directory)
{
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "index.txt");
    run_request convert;
    convert.program = GONDRELL_PROGRAM;
    convert.arguments = {"index.txt", "entries.csv"};
    convert.directory = directory.path();
    ASSERT_EQ(run_program(convert).status, 0);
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

    // Runs a psql script as the cluster's superuser, in the scratch directory.
    run_result psql(const std::string& script) const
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

}  // namespace
