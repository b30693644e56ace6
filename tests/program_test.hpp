/*
 * A test takes its converter from GetParam(), runs it with run and hands the result to expect_run,
 * which checks the status and the whole standard output. The converter supplies what differs
 * between the programs: the path to start, the banner's title and the index of the expected rows.
 * One test body can thus serve both programs.
 */
#pragma once

// The two programs as the end-to-end tests see them, and a fixture that runs
// one of them in a scratch directory.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace end_to_end {

using test_support::escaped;
using test_support::input_channel;
using test_support::output_channel;
using test_support::run_program;
using test_support::run_request;
using test_support::run_result;
using test_support::scratch_directory;

// `column` indexes EXAMPLE_OUTPUT, so it must stay below that array's size, and the array's order
// must match: 0 for PELTARIX, 1 for GONDRELL.
struct converter {
    std::string name;
    std::filesystem::path program;
    std::string title;
    std::size_t column;  // which expected output of a conversion row is this program's
};

inline const converter PELTARIX{"peltarix", PELTARIX_PROGRAM,
                                "PELTARIX - VORNAL Index to KESSLIN .idx converter", 0};
inline const converter GONDRELL{"gondrell", GONDRELL_PROGRAM,
                                "GONDRELL - Index to database converter", 1};

// GoogleTest finds this by argument-dependent lookup, so it must stay in converter's namespace;
// without it a parameter would be printed as raw bytes.
inline void PrintTo(const converter& program, std::ostream* stream)
{
    *stream << program.name;
}

inline std::string banner_of(const converter& program)
{
    return program.title + "\r\n"
        + "      Version 1.2,  May 19, 1992\r\n"
          "        Written by the keepers of the collection index\r\n"
          "      Reports and questions to the collection's maintainers\r\n"
          "\r\n";
}

inline const std::string COMPLETED = "Conversion complete.\r\n";

// The source lines of the worked example, each with CR LF.
inline const std::string EXAMPLE_SOURCE = "Listing of the collection\r\n"
                                          "*** Miscellaneous ***\r\n"
                                          "*** win3/games ***\r\n"
                                          "*** win3/games/cards ***\r\n"
                                          "\r\n"
                                          "solitr.zip  12345  Card game with three decks\r\n"
                                          "chess.zip   23456  Chess board and clock\r\n"
                                          "*** win3/util ***\r\n"
                                          "clock.zip   34567  Analog clock\r\n";

// For EXAMPLE_SOURCE, by converter::column. The first drops "win3/" and leaves 12345 unquoted; the
// second keeps "win3/games" and quotes the number. In both, solitr.zip falls under games, although
// the header nearest above it names win3/games/cards.
inline const std::string EXAMPLE_OUTPUT[] = {
    "\" \",\"games\",\"solitr.zip\", , , ,12345,\"Card game with three decks\"\r\n"
    "\" \",\"games\",\"chess.zip\", , , ,23456,\"Chess board and clock\"\r\n"
    "\" \",\"util\",\"clock.zip\", , , ,34567,\"Analog clock\"\r\n",
    "\"win3/games\",\"solitr.zip\",\"12345\",\"Card game with three decks\"\r\n"
    "\"win3/games\",\"chess.zip\",\"23456\",\"Chess board and clock\"\r\n"
    "\"win3/util\",\"clock.zip\",\"34567\",\"Analog clock\"\r\n",
};

// GoogleTest builds a new fixture object for each test, so tests share no files, while several
// runs within one test do.
class program_test : public ::testing::TestWithParam<converter> {
protected:
    // Only builds the request, so a test can alter it before passing it to run_program itself.
    run_request request_for(std::vector<std::string> arguments, std::string typed = {},
                            input_channel input = input_channel::file,
                            output_channel output = output_channel::pipe)
    {
        run_request request;
        request.program = GetParam().program;
        request.arguments = std::move(arguments);
        request.standard_input = std::move(typed);
        request.input = input;
        request.output = output;
        request.directory = directory.path();
        return request;
    }

    run_result run(std::vector<std::string> arguments, std::string typed = {},
                   input_channel input = input_channel::file,
                   output_channel output = output_channel::pipe)
    {
        return run_program(request_for(std::move(arguments), std::move(typed), input, output));
    }

    // `after_banner` must leave the banner out, since it is put in front here. The comparison is
    // exact, so any extra output fails.
    void expect_run(const run_result& result, int status, const std::string& after_banner)
    {
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(escaped(result.standard_output), escaped(banner_of(GetParam()) + after_banner));
    }

    const std::string& example_output() const { return EXAMPLE_OUTPUT[GetParam().column]; }

    scratch_directory directory;
};

}  // namespace end_to_end
