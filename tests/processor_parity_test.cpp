// The programs on an x86-64 processor without AVX2 against the same
// programs on this one: the run's loop is compiled once for each, so on the
// same inputs both must leave the same files, byte for byte, print the same
// bytes and end with the same status. The processor without AVX2 is one
// that qemu emulates; the test runs where qemu-x86_64 is installed.

#include "parity_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using test_support::escaped;
using test_support::run_program;
using test_support::run_request;
using test_support::scratch_directory;

namespace {

const std::filesystem::path QEMU = "/usr/bin/qemu-x86_64";

class processor_parity : public ::testing::TestWithParam<std::string> { };

TEST_P(processor_parity, gives_the_same_bytes_and_statuses_without_avx2)
{
#if !INDEX_SCAN_SSE2
    GTEST_SKIP() << "the build has one loop: it is not built for x86-64";
#endif
#if INDEX_SANITIZED_PROGRAMS
    GTEST_SKIP() << "the programs are built with the sanitizers, whose runtime does not run "
                    "under qemu's user mode: the plain build runs this test";
#endif
    if (!std::filesystem::exists(QEMU))
        GTEST_SKIP() << QEMU
                     << " is not installed (package qemu-user): it runs the programs "
                        "on a processor without AVX2";
    const std::filesystem::path program = GetParam() == "peltarix" ? PELTARIX_PROGRAM
                                                                   : GONDRELL_PROGRAM;
    const auto sample = std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt";
    for (const bool mixed : {true, false}) {
        std::string outputs[2];
        test_support::run_result results[2];
        for (const bool emulated : {false, true}) {
            scratch_directory directory;
            if (mixed)
                directory.write("index.txt", parity::mixed_source());
            else
                std::filesystem::copy_file(sample, directory / "index.txt");
            run_request request;
            request.directory = directory.path();
            request.program = emulated ? QEMU : program;
            request.arguments = {"index.txt", "out"};
            if (emulated)
                request.arguments.insert(request.arguments.begin(),
                                         {"-cpu", "Westmere", program.string()});
            request.argument_zero = program.string();
            results[emulated] = run_program(request);
            outputs[emulated] = directory.read("out");
        }
        EXPECT_EQ(results[1].status, results[0].status) << mixed;
        EXPECT_EQ(escaped(results[1].standard_output), escaped(results[0].standard_output))
            << mixed;
        EXPECT_FALSE(outputs[0].empty()) << mixed;
        EXPECT_EQ(escaped(outputs[1]), escaped(outputs[0])) << mixed;
    }
}

INSTANTIATE_TEST_SUITE_P(programs, processor_parity, ::testing::Values("peltarix", "gondrell"));

}  // namespace
