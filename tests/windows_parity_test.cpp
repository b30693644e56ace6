// The Windows executables, run under wine, against the Linux ones: on the same
// inputs both must leave the same files, byte for byte, print the same bytes
// and end with the same status. Runs when INDEX_WINDOWS_BUILD names the
// directory that holds peltarix.exe and gondrell.exe, absolute or relative to
// the source tree.

#include "parity_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char* const WINE = "/usr/lib/wine/wine64";

// The usage line names argument 0, which is each host's own path.
std::string with_program_named(std::string output, const std::string& program)
{
    for (auto at = output.find(program); at != std::string::npos; at = output.find(program))
        output.replace(at, program.size(), "<program>");
    return output;
}

std::string with_windows_program_named(std::string output)
{
    const auto usage = output.find("Usage: ");
    if (usage != std::string::npos) {
        const auto end = output.find(" <inputfile>", usage);
        output.replace(usage + 7, end - usage - 7, "<program>");
    }
    return output;
}

class windows_parity : public ::testing::TestWithParam<std::string> { };

TEST_P(windows_parity, gives_the_same_bytes_and_statuses_as_the_linux_build)
{
    const auto windows_build = test_support::directory_from_environment("INDEX_WINDOWS_BUILD",
                                                                        SOURCE_DIRECTORY);
    if (!windows_build)
        GTEST_SKIP() << "INDEX_WINDOWS_BUILD is not set: set it to the directory of peltarix.exe "
                        "and gondrell.exe (build-windows, say; relative to the source tree) "
                        "to compare them with the Linux build under wine";
    const std::string program = GetParam();
    const std::filesystem::path linux_program = program == "peltarix" ? PELTARIX_PROGRAM
                                                                      : GONDRELL_PROGRAM;
    const auto windows_program = *windows_build / (program + ".exe");
    ASSERT_TRUE(std::filesystem::exists(windows_program)) << windows_program;

    for (const auto& row : parity::CASES) {
        auto linux_run = parity::run_case(row, {linux_program});
        auto windows_run = parity::run_case(row, {windows_program, WINE, {}, {"WINEDEBUG=-all"}});
        linux_run.result.standard_output = with_program_named(linux_run.result.standard_output,
                                                              linux_program.string());
        windows_run.result.standard_output = with_windows_program_named(
            windows_run.result.standard_output);
        parity::expect_same_run(windows_run, linux_run, row.name);
    }
}

INSTANTIATE_TEST_SUITE_P(programs, windows_parity, ::testing::Values("peltarix", "gondrell"));

}  // namespace
