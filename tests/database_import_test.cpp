// The database import file must load into a real database: gondrell converts
// the bundled sample index and the sqlite3 shell imports the result as CSV.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using test_support::escaped;
using test_support::run_program;
using test_support::run_request;
using test_support::scratch_directory;

namespace {

TEST(database_import, the_sample_index_loads_into_sqlite_field_by_field)
{
    const std::filesystem::path sqlite = SQLITE3_PROGRAM;
    if (sqlite.empty())
        GTEST_SKIP() << "no sqlite3 shell was found when the tests were configured";
    scratch_directory directory;
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "index.txt");

    run_request convert;
    convert.program = GONDRELL_PROGRAM;
    convert.arguments = {"index.txt", "entries.csv"};
    convert.directory = directory.path();
    ASSERT_EQ(run_program(convert).status, 0);

    run_request load;
    load.program = sqlite;
    load.arguments = {":memory:"};
    load.directory = directory.path();
    load.standard_input
        = "CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);\n"
          ".import --csv entries.csv entries\n"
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

}  // namespace
