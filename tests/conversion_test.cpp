// The run of any layout, which calls its rules through the layout and finds
// the end of each result itself, against each program's own run, whose
// rules are compiled into its loop and return their results' sizes: on the
// pieces whose results are the longest, the two write the same bytes.

#include "catalogue_layout.hpp"
#include "conversion.hpp"
#include "database_layout.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>

using test_support::escaped;
using test_support::scratch_directory;

namespace {

// Standard output into a file while it lives, so that the run's messages
// can be compared and do not end up among the test's own.
class standard_output_into {
public:
    explicit standard_output_into(const std::filesystem::path& file)
        : saved(::dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int channel = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(channel, 0) << file;
        ::dup2(channel, STDOUT_FILENO);
        ::close(channel);
    }
    ~standard_output_into()
    {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    standard_output_into(const standard_output_into&) = delete;
    standard_output_into& operator=(const standard_output_into&) = delete;

private:
    int saved;
};

// What one run left: its status, its messages and its output file.
struct run_outcome {
    exit_status status;
    std::string messages;
    std::string output;
};

template <class RUN>
run_outcome outcome_of(const scratch_directory& directory, RUN run)
{
    std::string program = "conversion_test";
    std::string source = (directory / "index.txt").string();
    std::string output = (directory / "out").string();
    char* const arguments[] = {program.data(), source.data(), output.data()};
    exit_status status;
    {
        standard_output_into messages(directory / "messages");
        status = run(std::span<char* const>(arguments));
    }
    return {status, directory.read("messages"), directory.read("out")};
}

struct program_run {
    const char* name;
    const record_layout& layout;
    exit_status (*own_run)(std::span<char* const> arguments);
};

TEST(run_conversion, of_a_given_layout_writes_what_the_program_s_own_run_writes)
{
    const std::string first(30, 'f');
    const std::string second(20, 's');
    const std::string rest(26, 'r');
    // Behind the first line, which is dropped, and an entry before any
    // header, pieces whose results are the longest of their kind.
    const std::string lines[] = {
        "listing",
        "before.zip 921201 Before the first header",
        // A header piece of 79 bytes: the longest directory fields, 75 and 80
        // bytes; the rest of its line begins with a space.
        "*win3/" + std::string(73, 'd') + " and more",
        // A piece of 79 bytes with its LF: records of 88 and 84 bytes.
        first + " " + second + " " + rest,
        // A line cut at the piece limit, its head a single word: the longest
        // records of all, 91 and 87 bytes; the rest an entry of its own.
        std::string(79, 'w') + "tail B C",
        // A head of three parts, and a rest too short for a record.
        first + " " + second + " " + rest + "xyz",
    };
    std::string source;
    for (const auto& line : lines)
        source += line + "\r\n";
    source += "X Y Z";
    for (const program_run& program :
         {program_run{"catalogue", catalogue_layout,
                      run_conversion<catalogue_layout, catalogue_rules>},
          program_run{"database", database_layout,
                      run_conversion<database_layout, database_rules>}}) {
        SCOPED_TRACE(program.name);
        scratch_directory directory;
        directory.write("index.txt", source);
        const auto own = outcome_of(directory, program.own_run);
        const auto given = outcome_of(directory, [&](std::span<char* const> arguments) {
            return run_conversion(arguments, program.layout);
        });
        EXPECT_EQ(own.status, exit_status::completed);
        EXPECT_EQ(given.status, own.status);
        EXPECT_EQ(escaped(given.messages), escaped(own.messages));
        EXPECT_EQ(escaped(given.output), escaped(own.output));
        // One line for each piece that gives a record.
        EXPECT_EQ(std::ranges::count(own.output, '\n'), 6);
    }
}

}  // namespace
