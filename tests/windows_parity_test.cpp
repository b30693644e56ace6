// The Windows executables, run under wine, against the Linux ones: on the same
// inputs both must leave the same files, byte for byte, print the same bytes
// and end with the same status. Runs when INDEX_WINDOWS_BUILD names the
// directory that holds peltarix.exe and gondrell.exe, absolute or relative to
// the source tree.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using test_support::escaped;
using test_support::input_channel;
using test_support::output_channel;
using test_support::run_program;
using test_support::run_request;
using test_support::scratch_directory;

namespace {

using namespace std::string_literals;

// The path is absolute and fixed, so the comparison needs wine installed at this location.
const char* const WINE = "/usr/lib/wine/wine64";

// One row of the comparison. Rows are built by position, so the order of the members matters; a
// row that stops after the typed text reads its input from a file and writes its output to a pipe.
struct parity_case {
    std::string name;
    std::vector<std::string> arguments;
    // The bytes given to the program as standard input, line ends included.
    std::string typed;
    input_channel input = input_channel::file;
    output_channel output = output_channel::pipe;
};

// The text before the run of L's is an ordinary literal and must hold no NUL, since it is added as
// a C string. The pieces after it join into one literal with the s suffix, which keeps the NUL and
// everything behind it. The last piece is split after \x1a because the hex escape would otherwise
// take in the "af" of "after".
const std::string SOURCE = "Listing\r\n"
                           "*** Miscellaneous ***\r\n"
                           "loose.txt  920101  Before any directory\r\n"
                           "*** win3/games ***\r\n*** win3/games/cards ***\r\n\r\n"
                           "solitr.zip  12345  Card game, \"three\" decks  \r\n"
                           "\tchess.zip 23456 Chess\tboard\r\n"
                           "  continued\r\n"
                           "*** win3\\util ***\n"
                           "clock.zip\t34567\tAnalog \xe9 clock 100%s\r\r\n"
                           "ABC\r\n"
    + std::string(120, 'L')
    + " 1 long\r\n"
      "nul\0byte here\r\n"s
      "last line without end\x1a"
      "after Ctrl-Z\r\n";

// The usage line names argument 0, which is each host's own path.
std::string with_program_named(std::string output, const std::string& program)
{
    // The search restarts from the beginning after each replacement, so it ends only if the
    // program text is not empty and does not occur in "<program>" itself.
    for (auto at = output.find(program); at != std::string::npos; at = output.find(program))
        output.replace(at, program.size(), "<program>");
    return output;
}

class windows_parity : public ::testing::TestWithParam<std::string> { };

// Each row runs the Linux program and then the Windows one on equal inputs, and compares the two
// results. The Linux result is the only yardstick, so a behaviour that both builds share passes
// whatever it is.
TEST_P(windows_parity, gives_the_same_bytes_and_statuses_as_the_linux_build)
{
    const auto windows_build = test_support::directory_from_environment("INDEX_WINDOWS_BUILD",
                                                                        SOURCE_DIRECTORY);
    // An unset variable skips the test, while a directory without the executable fails it below.
    if (!windows_build)
        GTEST_SKIP() << "INDEX_WINDOWS_BUILD is not set: set it to the directory of peltarix.exe "
                        "and gondrell.exe (build-windows, say; relative to the source tree) "
                        "to compare them with the Linux build under wine";
    const std::string program = GetParam();
    // Any parameter other than "peltarix" selects the gondrell program, so a third program needs a
    // branch here as well.
    const std::filesystem::path linux_program = program == "peltarix" ? PELTARIX_PROGRAM
                                                                      : GONDRELL_PROGRAM;
    const auto windows_program = *windows_build / (program + ".exe");
    ASSERT_TRUE(std::filesystem::exists(windows_program)) << windows_program;

    const parity_case cases[] = {
        {"both names", {"index.txt", "out"}, ""},
        {"one name, one typed", {"index.txt"}, "out\r\n"},
        {"both typed on a pipe", {}, "index.txt\r\nout\n", input_channel::pipe},
        {"both typed, output to a file",
         {},
         "index.txt\r\nout\r\n",
         input_channel::file,
         output_channel::file},
        {"usage", {"index.txt", "out", "extra"}, ""},
        {"missing source", {"missing.txt", "out"}, ""},
        {"missing directory", {"index.txt", "missing/out"}, ""},
        {"own source", {"index.txt", "index.txt"}, ""},
        {"name too long", {"index.txt", std::string(80, 'n')}, ""},
        {"typed name too long", {"index.txt"}, std::string(90, 'n') + "\r\n"},
        {"typed name too long without a line end", {}, std::string(200, 'n'), input_channel::pipe},
        {"output to the null device", {"index.txt", "/dev/null"}, ""},
        {"output to a device that refuses a write", {"index.txt", "/dev/full"}, ""},
        {"input ends at the prompt", {}, ""},
        {"Ctrl-Z at the prompt",
         {"index.txt"},
         "\x1a"
         "out\r\n"},
        {"empty source", {"empty.txt", "out"}, ""},
        {"existing output emptied", {"empty.txt", "old.txt"}, ""},
    };
    for (const auto& row : cases) {
        std::map<std::string, std::string> files[2];
        test_support::run_result results[2];
        // The flag doubles as the array index: 0 holds the Linux result, 1 the Windows one.
        for (const bool windows : {false, true}) {
            // Each run gets its own directory, so that output left by the first cannot affect the
            // second.
            scratch_directory directory;
            directory.write("index.txt", SOURCE);
            directory.write("empty.txt", "");
            directory.write("old.txt", "old contents");
            run_request request;
            request.directory = directory.path();
            request.standard_input = row.typed;
            request.input = row.input;
            request.output = row.output;
            if (windows) {
                request.program = WINE;
                // To wine the executable is the first argument; the row's arguments are appended
                // later, giving for example wine64 peltarix.exe index.txt out.
                request.arguments = {windows_program.string()};
                // This turns off wine's own debug messages.
                request.environment = {"WINEDEBUG=-all"};
            } else {
                request.program = linux_program;
            }
            request.arguments.insert(request.arguments.end(), row.arguments.begin(),
                                     row.arguments.end());
            results[windows] = run_program(request);
            // The files are collected while the directory object is still in scope.
            files[windows] = test_support::files_in(directory.path());
        }
        EXPECT_EQ(results[1].status, results[0].status) << row.name;
        const auto linux_output = with_program_named(results[0].standard_output,
                                                     linux_program.string());
        auto windows_output = results[1].standard_output;
        const auto usage = windows_output.find("Usage: ");
        if (usage != std::string::npos) {
            const auto end = windows_output.find(" <inputfile>", usage);
            // The Windows program's name is found by the text around it, not by its path. In
            // "Usage: Z:\b\gondrell.exe <inputfile>" usage is 0 and end is 24, so the 17
            // characters from position 7 are replaced.
            windows_output.replace(usage + 7, end - usage - 7, "<program>");
        }
        EXPECT_EQ(escaped(windows_output), escaped(linux_output)) << row.name;
        // The counts are compared before the loop, which visits only the Linux names and would
        // miss an extra Windows file. Indexing the Windows map there also inserts an empty entry
        // for an absent name, which would hide a missing empty file and change the count.
        EXPECT_EQ(files[1].size(), files[0].size()) << row.name;
        for (const auto& [name, bytes] : files[0])
            EXPECT_EQ(escaped(files[1][name]), escaped(bytes)) << row.name << ": " << name;
    }
}

// The values serve both as the executable's base name and as the choice of the Linux program.
INSTANTIATE_TEST_SUITE_P(programs, windows_parity, ::testing::Values("peltarix", "gondrell"));

}  // namespace
