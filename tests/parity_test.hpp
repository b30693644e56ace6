#pragma once

// What the parity tests share: the inputs they give both builds they
// compare, and the run of one case by each build, whose files, standard
// output and status must then be the same.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parity {

using test_support::escaped;
using test_support::input_channel;
using test_support::output_channel;
using test_support::run_request;
using test_support::run_result;
using test_support::scratch_directory;

using namespace std::string_literals;

// Lines of every length up to 199 bytes, entries, headers with and without
// the marker, ignored lines, CRs inside and doubled, tabs, NULs and bytes
// above 0x7f (some whose low seven bits are whitespace), so that loads end
// inside lines of each kind; a Ctrl-Z ends the text.
inline std::string mixed_source()
{
    const std::string words[] = {"FOO.ZIP", "920101", "Some text",     "\t",
                                 "  ",      "x",      "\xa0\xe9t\xe9", "\x85\x89\xff"};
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

// Every kind of line in a few: quotes, tabs, a byte above 0x7f, a long line,
// a NUL, a last line without its end and text behind a Ctrl-Z.
inline const std::string ODD_LINES = "Listing\r\n"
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

// Writes the files the cases name into `directory`: the sources index.txt
// (ODD_LINES), mixed.txt (mixed_source), sample.txt (the bundled sample
// index) and empty.txt, and old.txt for an output that exists.
inline void write_case_files(const scratch_directory& directory)
{
    directory.write("index.txt", ODD_LINES);
    directory.write("mixed.txt", mixed_source());
    std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIRECTORY) / "index.txt",
                               directory / "sample.txt");
    directory.write("empty.txt", "");
    directory.write("old.txt", "old contents");
}

struct parity_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string typed;
    input_channel input = input_channel::file;
    output_channel output = output_channel::pipe;
};

// The names given and typed on each kind of channel, each refusal, and
// each source, the longer ones so that loads end inside lines of each kind.
inline const parity_case CASES[] = {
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
    {"lines of every length", {"mixed.txt", "out"}, ""},
    {"sample index", {"sample.txt", "out"}, ""},
};

// How one build's program is started: by itself, or by `runner` (an
// emulator) with `runner_arguments`, the program and the case's arguments.
struct build_start {
    std::filesystem::path program;
    std::optional<std::filesystem::path> runner{};
    std::vector<std::string> runner_arguments{};
    std::vector<std::string> environment{};
};

// What one case left: the status, standard output and every file of its
// directory.
struct case_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// Runs `row` by `build` in a fresh directory of the case files.
inline case_run run_case(const parity_case& row, const build_start& build)
{
    scratch_directory directory;
    write_case_files(directory);
    run_request request;
    request.directory = directory.path();
    request.standard_input = row.typed;
    request.input = row.input;
    request.output = row.output;
    request.environment = build.environment;
    request.program = build.runner.value_or(build.program);
    if (build.runner) {
        request.arguments = build.runner_arguments;
        request.arguments.push_back(build.program.string());
    }
    request.arguments.insert(request.arguments.end(), row.arguments.begin(), row.arguments.end());
    case_run run{test_support::run_program(request), {}};
    run.files = test_support::files_in(directory.path());
    return run;
}

// Expects `other` to have left what `native` left, file by file.
inline void expect_same_run(const case_run& other, const case_run& native, const std::string& name)
{
    EXPECT_EQ(other.result.status, native.result.status) << name;
    EXPECT_EQ(escaped(other.result.standard_output), escaped(native.result.standard_output))
        << name;
    EXPECT_EQ(other.files.size(), native.files.size()) << name;
    for (const auto& [file, bytes] : native.files) {
        const auto found = other.files.find(file);
        EXPECT_EQ(escaped(found == other.files.end() ? "(missing)" : found->second), escaped(bytes))
            << name << ": " << file;
    }
}

}  // namespace parity
