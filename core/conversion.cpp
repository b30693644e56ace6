#include "conversion.hpp"

#include "file_name.hpp"
#include "piece_loop.hpp"
#include "slot_pattern.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr std::string_view BANNER_BODY
    = "      Version 1.2,  May 19, 1992\n"
      "        Written by the keepers of the collection index\n"
      "      Reports and questions to the collection's maintainers\n"
      "\n";
constexpr std::string_view INPUT_PROMPT = "Input name:  ";
constexpr std::string_view OUTPUT_PROMPT = "Output name: ";
constexpr std::string_view USAGE_MESSAGE = "Usage: %s <inputfile> <outputfile>\n";
constexpr std::string_view OPEN_FAILED_MESSAGE = "Error opening file: %s\n";
constexpr std::string_view NAME_TOO_LONG_MESSAGE = "File name too long: %s\n";
constexpr std::string_view READ_FAILED_MESSAGE = "Error reading file: %s\n";
constexpr std::string_view WRITE_FAILED_MESSAGE = "Error writing file: %s\n";
constexpr std::string_view COMPLETED_MESSAGE = "Conversion complete.\n";

// A step of the run that can end it: the status to end with, or nothing when
// the run goes on.
using run_ending = std::optional<exit_status>;

// Everything the run shows goes out here, on standard output: the banner,
// the prompts and the messages, each a pattern with at most one "%s". A
// failure to show it is not looked at: the run's status says what happened.
void print_message(text_stream& screen, std::string_view pattern, std::string_view slot = {})
{
    write_pattern(screen, pattern, {slot});
}

struct conversion_names {
    file_name input;
    file_name output;
};

run_ending take_given_name(std::string_view argument, file_name& name, text_stream& screen)
{
    if (name.assign(argument))
        return std::nullopt;
    print_message(screen, NAME_TOO_LONG_MESSAGE, argument);
    return exit_status::cannot_open;
}

run_ending take_typed_name(std::string_view prompt, std::optional<text_stream>& keyboard,
                           file_name& name, text_stream& screen)
{
    print_message(screen, prompt);
    std::array<char, NAME_LIMIT> typed;
    const auto status = keyboard ? read_typed_name(*keyboard, typed) : typed_line_status::no_input;
    switch (status) {
    case typed_line_status::whole:
        // The host sees the name only up to its first NUL; so does every message.
        name.assign(text_before_nul(typed));
        return std::nullopt;
    case typed_line_status::cut:
        print_message(screen, NAME_TOO_LONG_MESSAGE, text_before_nul(typed));
        return exit_status::cannot_open;
    case typed_line_status::failed:
    case typed_line_status::no_input:
        break;
    }
    // The input ended or failed before a whole name was typed: there is no
    // name to open, and half a one could create the wrong file.
    print_message(screen, OPEN_FAILED_MESSAGE);
    return exit_status::cannot_open;
}

// Takes the names from the command line, then asks for those it lacks.
run_ending obtain_names(std::span<char* const> arguments, conversion_names& names,
                        text_stream& screen)
{
    if (arguments.empty() || arguments.size() > 3) {
        const std::string_view program = arguments.empty() ? "" : arguments[0];
        print_message(screen, USAGE_MESSAGE, program);
        return exit_status::wrong_arguments;
    }
    auto keyboard = arguments.size() < 3 ? text_stream::standard_input() : std::nullopt;
    const run_ending ending = arguments.size() > 1
        ? take_given_name(arguments[1], names.input, screen)
        : take_typed_name(INPUT_PROMPT, keyboard, names.input, screen);
    if (ending)
        return ending;
    return arguments.size() > 2 ? take_given_name(arguments[2], names.output, screen)
                                : take_typed_name(OUTPUT_PROMPT, keyboard, names.output, screen);
}

// Emptying the output would destroy the source before it is read, or the
// messages already written into standard output's file, which would then
// overwrite the first records.
bool output_would_overwrite(const text_stream& source, const text_stream& screen,
                            const file_name& output)
{
    return source.names_same_file(output.c_str()) || screen.names_same_file(output.c_str());
}

exit_status convert_files(const conversion_names& names, const record_layout& layout,
                          piece_loop convert_pieces, text_stream& screen)
{
    auto source = open_for_reading(names.input.c_str());
    if (!source) {
        print_message(screen, OPEN_FAILED_MESSAGE, names.input.view());
        return exit_status::cannot_open;
    }
    if (output_would_overwrite(*source, screen, names.output)) {
        print_message(screen, OPEN_FAILED_MESSAGE, names.output.view());
        return exit_status::cannot_open;
    }
    auto output = open_for_writing(names.output.c_str());
    if (!output) {
        print_message(screen, OPEN_FAILED_MESSAGE, names.output.view());
        return exit_status::cannot_open;
    }
    convert_pieces(*source, *output, layout);

    const bool read_whole = !source->failed();
    close_stream(*source);
    const bool written_whole = close_stream(*output);
    if (!read_whole) {
        print_message(screen, READ_FAILED_MESSAGE, names.input.view());
        return exit_status::input_output;
    }
    if (!written_whole) {
        print_message(screen, WRITE_FAILED_MESSAGE, names.output.view());
        return exit_status::input_output;
    }
    print_message(screen, COMPLETED_MESSAGE);
    return exit_status::completed;
}

}  // namespace

exit_status run_conversion_with(std::span<char* const> arguments, const record_layout& layout,
                                piece_loop convert_pieces)
{
    host::start_up();
    text_stream screen = text_stream::standard_output();
    print_message(screen, layout.title_line);
    print_message(screen, BANNER_BODY);

    conversion_names names;
    if (const run_ending ending = obtain_names(arguments, names, screen))
        return *ending;
    return convert_files(names, layout, convert_pieces, screen);
}

exit_status run_conversion(std::span<char* const> arguments, const record_layout& layout)
{
    return run_conversion_with(
        arguments, layout, conversion_loop::convert_pieces<conversion_loop::rules_of_given_layout>);
}
