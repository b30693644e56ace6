// The Linux programs built for other processors, run under qemu's user
// mode, against the ones built here: 64-bit ARM, whose plain char is
// unsigned, and s390x, which is big-endian. Both take the portable scans
// with the posix host, as no x86-64 build does; on the same inputs they must
// leave the same files, byte for byte, print the same bytes and end with
// the same status. Each runs when its variable names its build directory,
// absolute or relative to the source tree.

#include "parity_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

namespace {

struct cross_build {
    std::string processor;
    const char* variable;             // names the build directory
    std::filesystem::path emulator;   // qemu's user mode for the processor
    std::filesystem::path libraries;  // the root of its C library
};

const cross_build CROSS_BUILDS[] = {
    {"aarch64", "INDEX_AARCH64_BUILD", "/usr/bin/qemu-aarch64", "/usr/aarch64-linux-gnu"},
    {"s390x", "INDEX_S390X_BUILD", "/usr/bin/qemu-s390x", "/usr/s390x-linux-gnu"},
};

void PrintTo(const cross_build& build, std::ostream* stream)
{
    *stream << build.processor;
}

class cross_parity : public ::testing::TestWithParam<std::tuple<cross_build, std::string>> { };

TEST_P(cross_parity, gives_the_same_bytes_and_statuses_as_the_native_build)
{
    const auto& [build, program] = GetParam();
    const auto build_directory = test_support::directory_from_environment(build.variable,
                                                                          SOURCE_DIRECTORY);
    if (!build_directory)
        GTEST_SKIP() << build.variable << " is not set: set it to the directory of the "
                     << build.processor << " build (build-" << build.processor
                     << ", say; relative to the source tree; see cmake/" << build.processor
                     << "-linux-gnu.cmake) to compare it with this build under qemu";
    if (!std::filesystem::exists(build.emulator))
        GTEST_SKIP() << build.emulator << " is not installed (package qemu-user): it runs the "
                     << build.processor << " build";
    const std::filesystem::path native_program = program == "peltarix" ? PELTARIX_PROGRAM
                                                                       : GONDRELL_PROGRAM;
    const auto cross_program = *build_directory / program;
    ASSERT_TRUE(std::filesystem::exists(cross_program)) << cross_program;

    // Argument 0 as the native program has it, for the usage line.
    const parity::build_start cross_start{
        cross_program,
        build.emulator,
        {"-L", build.libraries.string(), "-0", native_program.string()}};
    for (const auto& row : parity::CASES) {
        const auto native_run = parity::run_case(row, {native_program});
        parity::expect_same_run(parity::run_case(row, cross_start), native_run, row.name);
    }
}

INSTANTIATE_TEST_SUITE_P(programs, cross_parity,
                         ::testing::Combine(::testing::ValuesIn(CROSS_BUILDS),
                                            ::testing::Values("peltarix", "gondrell")),
                         [](const auto& info) {
                             return std::get<0>(info.param).processor + "_"
                                 + std::get<1>(info.param);
                         });

}  // namespace
