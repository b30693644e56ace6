// The programs on an x86-64 processor without AVX2 against the same
// programs on this one: the run's loop is compiled once for each, so on the
// same inputs both must leave the same files, byte for byte, print the same
// bytes and end with the same status. The processor without AVX2 is one
// that qemu emulates; the test runs where qemu-x86_64 is installed.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using test_support::escaped;
using test_support::run_program;
using test_support::run_request;
using test_support::scratch_directory;

namespace {

const std::filesystem::path QEMU = "/usr/bin/qemu-x86_64";

// Lines of every length up to 199 bytes, entries, headers with and without
// the marker, ignored lines, CRs inside and doubled, tabs and NULs, so that
// loads end inside lines of each kind; a Ctrl-Z ends the text.
std::string mixed_source()
{
    const std::string words[] = {"FOO.ZIP", "920101", "Some text", "\t", "  ", "x"};
    std::string source;
    for (std::size_t line = 0; line < 2000; ++line) {
        std::string text;
        if (line % 37 == 0)
            text = line % 74 == 0 ? "*** win3\\games" : "*** other";
        else if (line % 23 == 0)
            text = " continued";
        while (text.size() < line % 200)
            text += words[(line + text.size()) % std::size(words)] + " ";
        text.resize(line % 200);
        if (line % 29 == 0 && !text.empty())
            text[text.size() / 2] = '\r';
        if (line % 31 == 0 && !text.empty())
            text[text.size() / 3] = '\0';
        source += text + (line % 13 == 0 ? "\r\r\n" : line % 11 == 0 ? "\n" : "\r\n");
    }
    return source + "last\x1a after the end\r\n";
}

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
                directory.write("index.txt", mixed_source());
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
