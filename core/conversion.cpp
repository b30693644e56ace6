#include "conversion.hpp"

#include "file_name.hpp"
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

constexpr char HEADER_MARK = '*';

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

enum class line_kind { ignored, header, entry };

// Only the first byte of a piece decides what it is. Nearly every piece is
// an entry that starts with a letter or a digit, above all three bytes that
// make a piece anything else: one comparison sorts it.
INDEX_LOOP_INLINE inline line_kind kind_of_piece(std::string_view piece)
{
    static_assert(LINE_FEED < HEADER_MARK && ' ' < HEADER_MARK);
    if (static_cast<unsigned char>(piece.front()) > HEADER_MARK)
        return line_kind::entry;
    switch (piece.front()) {
    case LINE_FEED:
    case ' ':
        return line_kind::ignored;
    case HEADER_MARK:
        return line_kind::header;
    default:
        return line_kind::entry;
    }
}

// The text a rule left in the line buffer, up to its NUL.
template <class SCANS>
INDEX_LOOP_INLINE inline std::string_view
result_of_rule(std::span<const char, LINE_BUFFER_SIZE> line_buffer)
{
    return {line_buffer.data(), SCANS::find_text_end(line_buffer)};
}

// The output line: the line pattern with the directory field in its first
// slot and a record in its second. The text before the record changes only
// with the directory field, so it is filled once for each field and kept
// right in front of the line buffer, where the rule leaves its record: the
// line is then written from where it stands, in one write.
class output_line {
public:
    // Entries before the first header with a directory get an empty field.
    explicit output_line(std::string_view line_pattern)
        : pattern(line_pattern)
    {
        // Every layout's pattern fits the limit: each layout asserts it.
        const auto tail_text = pattern.literal(2);
        std::copy_n(tail_text.begin(), std::min(tail_text.size(), tail.size()), tail.begin());
        keep_directory_field({});
    }

    // The run's line buffer, right behind the text kept before the record.
    std::span<char, LINE_BUFFER_SIZE> line_buffer()
    {
        return std::span(text).last<LINE_BUFFER_SIZE>();
    }

    // Fills the text before the record: the first literal, `field` in the
    // first slot and the literal behind it, ending where the record begins.
    // Every layout's longest field fits: each layout asserts it.
    void keep_directory_field(std::string_view field)
    {
        head = HEAD_ROOM;
        put_in_front(pattern.literal(1));
        if (pattern.slots() > 0)
            put_in_front(field);
        put_in_front(pattern.literal(0));
    }

    // Writes the line whose record is the first `record_size` bytes of the
    // line buffer; the pattern's text behind the record is put behind it,
    // in one move of the limit's size: every layout leaves room for it.
    template <class SCANS>
    INDEX_LOOP_INLINE bool write(text_stream& output, std::size_t record_size)
    {
        char* const tail_start = text.data() + HEAD_ROOM + (pattern.slots() > 1 ? record_size : 0);
        std::memcpy(tail_start, tail.data(), tail.size());
        return write_text<SCANS>(
            output, std::string_view(text.data() + head, tail_start + pattern.literal(2).size()));
    }

private:
    // A field and the pattern's literals around it.
    static constexpr std::size_t HEAD_ROOM = DIRECTORY_FIELD_SIZE + LINE_PATTERN_LIMIT;

    void put_in_front(std::string_view part)
    {
        head -= part.size();
        copy_text(part, text.data() + head);
    }

    slot_pattern pattern;
    std::array<char, LINE_PATTERN_LIMIT> tail{};  // the literal behind the record
    std::array<char, HEAD_ROOM + LINE_BUFFER_SIZE> text;
    std::size_t head = HEAD_ROOM;  // where the line's text begins
};

// Converts every piece after the first, until the source ends, fails, or the
// output fails, with the scans `SCANS`, which are compiled into the loop:
// it is inlined into a caller compiled for their instructions.
template <class SCANS>
INDEX_LOOP_INLINE inline void convert_pieces_with(text_stream& source, text_stream& output,
                                                  const record_layout& layout)
{
    output_line line(layout.line_pattern);
    const auto line_buffer = line.line_buffer();
    // No piece and no result reaches the last byte (each layout asserts it
    // of its results): a NUL there ends every search for a result's end.
    static_assert(PIECE_LIMIT < LINE_BUFFER_SIZE && DIRECTORY_FIELD_SIZE < LINE_BUFFER_SIZE);
    line_buffer.back() = '\0';
    const auto piece_buffer = line_buffer.first<PIECE_LIMIT>();
    bool header_latch = false;

    read_line_piece<SCANS>(piece_buffer, source);
    while (!at_end_of_input(source) && !output.failed()) {
        const auto piece = read_line_piece<SCANS>(piece_buffer, source);
        if (!piece)
            break;
        switch (kind_of_piece(*piece)) {
        case line_kind::ignored:
            break;
        case line_kind::header:
            if (header_latch)
                break;
            layout.format_directory(line_buffer);
            if (const auto field = result_of_rule<SCANS>(line_buffer); !field.empty()) {
                line.keep_directory_field(field);
                header_latch = true;
            }
            break;
        case line_kind::entry:
            header_latch = false;
            layout.format_entry(line_buffer);
            if (const auto record = result_of_rule<SCANS>(line_buffer); !record.empty())
                line.write<SCANS>(output, record.size());
            break;
        }
    }
}

#if INDEX_SCAN_SSE2
// The run's loop compiled for AVX2, for the processors that have it.
[[gnu::target("avx2")]] void convert_pieces_avx2(text_stream& source, text_stream& output,
                                                 const record_layout& layout)
{
    convert_pieces_with<host_scan::avx2_line_scans>(source, output, layout);
}
#endif

// The loop for the processor, chosen once for the run.
void convert_pieces(text_stream& source, text_stream& output, const record_layout& layout)
{
#if INDEX_SCAN_SSE2
    if (avx2_scan::AVAILABLE)
        return convert_pieces_avx2(source, output, layout);
#endif
    convert_pieces_with<host_scan::line_scans>(source, output, layout);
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
                          text_stream& screen)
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

exit_status run_conversion(std::span<char* const> arguments, const record_layout& layout)
{
    host::start_up();
    text_stream screen = text_stream::standard_output();
    print_message(screen, layout.title_line);
    print_message(screen, BANNER_BODY);

    conversion_names names;
    if (const run_ending ending = obtain_names(arguments, names, screen))
        return *ending;
    return convert_files(names, layout, screen);
}
