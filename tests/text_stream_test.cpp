#include "text_stream.hpp"

#include "support/channel_io.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

using test_support::escaped;
using test_support::scratch_directory;

namespace {

using namespace std::string_literals;

TEST(is_index_space, holds_exactly_tab_to_carriage_return_and_space)
{
    // Goes through all 256 bytes, as those from 0x80 up become negative where char is signed. The
    // expected set is 0x09 to 0x0d and 0x20.
    for (int value = 0; value < 256; ++value) {
        const bool expected = value == 0x20 || (value >= 0x09 && value <= 0x0d);
        EXPECT_EQ(is_index_space(static_cast<char>(value)), expected) << "byte " << value;
    }
}

// Opens a descriptor for a stream that will own and close it. EXPECT is used because ASSERT
// returns without a value and so cannot stand in a function that returns one.
host::descriptor open_or_fail(const std::filesystem::path& path, int flags)
{
    const int channel = ::open(path.c_str(), flags);
    EXPECT_GE(channel, 0) << path;
    return channel;
}

// Reads every piece of `bytes` with loads of `load` bytes. Each piece is shown
// escaped in brackets, "+" behind it when end_of_input was already set, and
// "none" for the read that found nothing.
// A piece as the tables show it: "[" and its text. Built by appending, as
// GCC 12 warns falsely (-Wrestrict) on a literal put in front of a
// temporary string.
std::string opened_piece(std::string_view text)
{
    std::string shown = "[";
    shown += text;
    return shown;
}

// Chooses the function for the first read only; later pieces go through read_line_piece either
// way, and both choices must give the same pieces.
enum class first_piece { scanned, in_parts };

// The pieces of `bytes` read in loads of `load` bytes, the first one also by
// the general path alone, as the run reads it.
std::string pieces_of(std::string_view bytes, std::size_t load,
                      first_piece first = first_piece::scanned)
{
    scratch_directory directory;
    directory.write("source", bytes);
    auto stream = text_stream::attach(open_or_fail(directory / "source", O_RDONLY),
                                      stream_direction::reading, descriptor_ownership::owned, load);
    std::string shown;
    std::array<char, PIECE_LIMIT> buffer;
    // The limit turns a reader that never reports the end into a failed comparison with "endless"
    // instead of a hanging test. The longest case needs 21 reads: 20 lines and the one that finds
    // nothing.
    for (int guard = 0; guard < 100; ++guard) {
        const auto piece = guard == 0 && first == first_piece::in_parts
            ? read_line_piece_in_parts(buffer, *stream)
            : read_line_piece(buffer, *stream);
        if (!piece)
            return shown + "none";
        // The piece is the text held in the caller's buffer, and its NUL.
        EXPECT_EQ(piece->data(), buffer.data());
        // The size decides where the text ends, not the first NUL, as a NUL byte can also be data
        // within the piece.
        EXPECT_EQ(buffer[piece->size()], '\0');
        // The end is asked about right after the read, so "+" marks a piece during which the end
        // was met: "x\r\nlast" gives "[x\n] [last]+ none".
        shown += opened_piece(escaped(*piece)) + "]" + (at_end_of_input(*stream) ? "+ " : " ");
    }
    return shown + "endless";
}

struct piece_case {
    std::string name;
    std::string bytes;
    std::string pieces;
};

std::string repeated(char byte, std::size_t count)
{
    return std::string(count, byte);
}

// `count` lines of `size` bytes and CR LF, and the pieces they give.
piece_case lines_of(std::string name, std::size_t size, std::size_t count)
{
    piece_case lines{std::move(name), "", ""};
    for (std::size_t line = 0; line < count; ++line) {
        // With 57 bytes and CR LF a line takes 59. A load of 512 holds 8 whole lines (472 bytes)
        // and 40 bytes of the ninth, so the second load begins inside a line.
        lines.bytes += repeated('x', size) + "\r\n";
        // CR LF arrives as a single LF, written here as backslash and n because pieces_of()
        // escapes the text.
        lines.pieces += opened_piece(repeated('x', size)) + "\\n] ";
    }
    lines.pieces += "none";
    return lines;
}

TEST(read_line_piece, follows_the_reading_rules_at_every_load_size)
{
    // The rows fix these rules: LF ends a line and stays in the piece, CR is dropped wherever it
    // stands, and Ctrl-Z ends the input even if bytes follow. A piece holds at most 79 bytes of
    // text, so 80 bytes and CR LF give 79 and then one byte with the LF. A piece filled to 79
    // stops before looking further, which is why 79 bytes at the end show no "+".
    const piece_case cases[] = {
        // Loads of 512 bytes each begin inside a line.
        lines_of("lines across loads", 57, 20),
        {"CR inside a line", "AB\rCD\r\n", "[ABCD\\n] none"},
        {"CRs in a row", "AB\r\r\n", "[AB\\n] none"},
        {"lines in a row", "a\r\nb\r\n\r\nc\r\n", "[a\\n] [b\\n] [\\n] [c\\n] none"},
        {"bare LF lines", "a\nb\n", "[a\\n] [b\\n] none"},
        {"no final line end", "x\r\nlast", "[x\\n] [last]+ none"},
        {"ends with CR LF and Ctrl-Z", "x\r\n\x1a", "[x\\n] none"},
        {"Ctrl-Z inside a line",
         "AB\x1a"
         "CD\r\nEF\r\n",
         "[AB]+ none"},
        {"Ctrl-Z after a CR",
         "AB\r\x1a"
         "CD\r\n",
         "[AB]+ none"},
        {"empty", "", "none"},
        {"Ctrl-Z first",
         "\x1a"
         "AB\r\n",
         "none"},
        {"only CRs", "\r\r\r", "none"},
        {"78 bytes", repeated('a', 78) + "\r\n", opened_piece(repeated('a', 78)) + "\\n] none"},
        {"79 bytes", repeated('b', 79) + "\r\n", opened_piece(repeated('b', 79)) + "] [\\n] none"},
        {"80 bytes", repeated('c', 80) + "\r\n", opened_piece(repeated('c', 79)) + "] [c\\n] none"},
        {"200 bytes", repeated('d', 200) + "\r\n",
         opened_piece(repeated('d', 79)) + "] " + opened_piece(repeated('d', 79)) + "] "
             + opened_piece(repeated('d', 42)) + "\\n] none"},
        {"79 bytes at the end", repeated('e', 79), opened_piece(repeated('e', 79)) + "] none"},
        {"FF and NUL are data",
         "a\xff"
         "b\0c\r\n"s,
         "[a\\xffb\\x00c\\n] none"},
    };
    // Loads of 1 put a border between all neighbouring bytes, such as CR and LF; 2, 3 and 4 shift
    // it. At 512 every case but the one of 20 lines fits into a single load.
    for (const std::size_t load : {1, 2, 3, 4, 512}) {
        for (const auto& row : cases) {
            EXPECT_EQ(pieces_of(row.bytes, load), row.pieces) << row.name << ", loads of " << load;
            // The same expected pieces serve both ways of reading the first piece, so the two
            // functions cannot drift apart unnoticed.
            EXPECT_EQ(pieces_of(row.bytes, load, first_piece::in_parts), row.pieces)
                << row.name << ", loads of " << load << ", the first piece in parts";
        }
    }
}

TEST(read_line_piece, a_read_failure_is_not_the_end_of_input)
{
    scratch_directory directory;
    // Reading a directory fails, which a regular file cannot be made to do.
    auto stream = text_stream::attach(open_or_fail(directory.path(), O_RDONLY | O_DIRECTORY),
                                      stream_direction::reading, descriptor_ownership::owned);
    std::array<char, PIECE_LIMIT> buffer;
    // Both reads find nothing, which looks like the end of input. Only failed() and
    // at_end_of_input() tell the two apart, and the second read shows that the failure lasts.
    EXPECT_FALSE(read_line_piece(buffer, *stream));
    EXPECT_FALSE(read_line_piece(buffer, *stream));
    EXPECT_TRUE(stream->failed());
    EXPECT_FALSE(at_end_of_input(*stream));
}

// Holds two reads from one stream: the second shows where the first one stopped, for example that
// the rest of a line that was too long has been skipped.
struct typed_case {
    std::string name;
    std::string typed;
    typed_line_status first_status;
    std::string first_line;
    typed_line_status second_status;
    std::string second_line;
};

// Reads a typed line into an 80-byte buffer that holds "unchanged" before.
std::string typed_line_into(text_stream& keyboard, typed_line_status& status)
{
    std::array<char, 80> buffer{};
    // A known text in the buffer makes it visible that a read without input leaves the buffer
    // alone; those rows expect the same word back.
    std::ranges::copy(std::string_view("unchanged"), buffer.begin());
    status = read_typed_name(keyboard, buffer);
    return std::string(text_before_nul(buffer));
}

TEST(read_typed_name, takes_one_line_without_its_line_end)
{
    using enum typed_line_status;
    const std::string longest(79, 'n');
    const typed_case cases[] = {
        {"two names", "in.txt\r\nout.idx\r\n", whole, "in.txt", whole, "out.idx"},
        {"Enter alone", "\r\nout\n", whole, "", whole, "out"},
        {"spaces kept", " a b\t\r\n", whole, " a b\t", no_input, "unchanged"},
        {"no line end", "in", whole, "in", no_input, "unchanged"},
        {"nothing", "", no_input, "unchanged", no_input, "unchanged"},
        {"Ctrl-Z first", "\x1a\r\nout\r\n", no_input, "unchanged", no_input, "unchanged"},
        {"79 bytes", longest + "\r\nx\r\n", whole, longest, whole, "x"},
        {"80 bytes", longest + "m\r\nx\r\n", cut, longest, whole, "x"},
        {"80 bytes without a line end", longest + "mm", cut, longest, no_input, "unchanged"},
        // What is not stored is dropped, its LF included, up to 4,096 bytes,
        // more than a terminal's longest line; beyond them it stays unread.
        {"a rest of 4,096 bytes", longest + repeated('m', 4095) + "\nx\n", cut, longest, whole,
         "x"},
        {"a rest of 4,097 bytes", longest + repeated('m', 4096) + "\nx\n", cut, longest, whole, ""},
        {"79 bytes and CRs", longest + "\r\r\n", whole, longest, no_input, "unchanged"},
        {"CRs inside and alone", "a\rb\r\r\n\r", whole, "ab", no_input, "unchanged"},
    };
    for (const std::size_t load : {1, 3, 512}) {
        for (const auto& row : cases) {
            scratch_directory directory;
            directory.write("typed", row.typed);
            auto keyboard = text_stream::attach(open_or_fail(directory / "typed", O_RDONLY),
                                                stream_direction::reading,
                                                descriptor_ownership::owned, load);
            typed_line_status status;
            EXPECT_EQ(escaped(typed_line_into(*keyboard, status)), escaped(row.first_line))
                << row.name;
            EXPECT_EQ(status, row.first_status) << row.name;
            EXPECT_EQ(escaped(typed_line_into(*keyboard, status)), escaped(row.second_line))
                << row.name;
            EXPECT_EQ(status, row.second_status) << row.name;
        }
    }
}

// Both ends of a pipe; the reading end does not wait, so that a test can see
// what has reached the channel so far.
struct pipe_ends {
    pipe_ends()
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        reading = ends[0];
        writing = ends[1];
        ::fcntl(reading, F_SETFL, O_NONBLOCK);
    }
    // Closes the reading end only: the tests hand the writing end to a stream that owns it, and
    // closing it here too would close it twice.
    ~pipe_ends()
    {
        if (reading >= 0)
            ::close(reading);
    }
    // Takes what has arrived since the last call, so successive checks see only the new bytes.
    std::string arrived() const { return test_support::read_all(reading); }
    int reading = -1;
    int writing = -1;
};

TEST(write_text, a_full_load_goes_out_translated_when_the_next_byte_arrives)
{
    // The load is 4 bytes, counted before translation: "a\nb\n" fills it exactly and stays put
    // until the next byte comes. It then goes out as 6 bytes, since each LF gains a CR.
    pipe_ends channel;
    auto stream = text_stream::attach(channel.writing, stream_direction::writing,
                                      descriptor_ownership::owned, 4);
    EXPECT_TRUE(write_text(*stream, "a\nb\n"));
    EXPECT_EQ(escaped(channel.arrived()), "");
    EXPECT_TRUE(write_text(*stream, "\rc"));
    EXPECT_EQ(escaped(channel.arrived()), "a\\r\\nb\\r\\n");
    EXPECT_TRUE(close_stream(*stream));
    // Closing sends what was still held. A CR of the text itself passes unchanged.
    EXPECT_EQ(escaped(channel.arrived()), "\\rc");
}

// The parts of one write, as a record line is written.
bool write_parts(text_stream& stream, std::array<std::string_view, 3> parts)
{
    // Names the span type outright, so that the call goes to the overload taking several parts.
    return write_text(stream, std::span<const std::string_view, 3>(parts));
}

TEST(write_text, parts_that_cross_a_load_go_out_in_loads_of_text)
{
    pipe_ends channel;
    auto stream = text_stream::attach(channel.writing, stream_direction::writing,
                                      descriptor_ownership::owned, 4);
    // Three bytes of four are held after this call. The next call adds "c" to fill the load, then
    // "\ndef" makes a second full load across the empty part, and "g\nh" stays behind until the
    // stream is closed.
    EXPECT_TRUE(write_parts(*stream, {"a", "\n", "b"}));
    EXPECT_EQ(escaped(channel.arrived()), "");
    // One byte still fits the load; each load goes out when the next one begins.
    EXPECT_TRUE(write_parts(*stream, {"c\nd", "", "efg\nh"}));
    EXPECT_EQ(escaped(channel.arrived()), "a\\r\\nbc\\r\\ndef");
    EXPECT_TRUE(close_stream(*stream));
    EXPECT_EQ(escaped(channel.arrived()), "g\\r\\nh");
}

TEST(write_text, parts_longer_than_a_load_go_out_in_loads_of_text)
{
    pipe_ends channel;
    auto stream = text_stream::attach(channel.writing, stream_direction::writing,
                                      descriptor_ownership::owned);
    const std::string first(300, 'f');
    const std::string second(300, 's');
    // The load size is left at its default here, and the expected split is that of 512 bytes: 300
    // f, the LF and 211 s go out, and 300 - 211 = 89 s wait for the close.
    EXPECT_TRUE(write_parts(*stream, {first, "\n", second}));
    EXPECT_EQ(channel.arrived(), first + "\r\n" + std::string(211, 's'));
    EXPECT_TRUE(close_stream(*stream));
    EXPECT_EQ(channel.arrived(), std::string(89, 's'));
}

// A line whose only LF ends it, written without a search for the LF, as a
// record's line is: the same bytes as any text gives, load by load, from
// each place of a load, whole or across one, or longer than a load.
TEST(write_text, a_line_whose_only_line_feed_ends_it_goes_out_as_any_text)
{
    for (std::size_t load = 1; load <= 5; ++load) {
        for (std::size_t size = 1; size <= 2 * load + 2; ++size) {
            pipe_ends by_line;
            pipe_ends by_text;
            auto line_stream = text_stream::attach(by_line.writing, stream_direction::writing,
                                                   descriptor_ownership::owned, load);
            auto text_stream = text_stream::attach(by_text.writing, stream_direction::writing,
                                                   descriptor_ownership::owned, load);
            for (char byte = 'a'; byte < 'a' + 2 * static_cast<char>(load); ++byte) {
                const std::string line = std::string(size - 1, byte) + "\n";
                EXPECT_TRUE(line_stream->write_line(line));
                EXPECT_TRUE(write_text(*text_stream, line));
                EXPECT_EQ(escaped(by_line.arrived()), escaped(by_text.arrived()))
                    << load << "-byte loads, " << escaped(line);
            }
            EXPECT_TRUE(close_stream(*line_stream));
            EXPECT_TRUE(close_stream(*text_stream));
            EXPECT_EQ(escaped(by_line.arrived()), escaped(by_text.arrived()))
                << load << "-byte loads, lines of " << size;
        }
    }
}

TEST(write_text, a_failed_file_write_is_kept_and_later_bytes_dropped)
{
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored by now; otherwise writing to a pipe without a reader would end the test
    // program instead of returning an error.
    pipe_ends channel;
    ::close(channel.reading);
    // Keeps the destructor from closing the same number again.
    channel.reading = -1;
    auto stream = text_stream::attach(channel.writing, stream_direction::writing,
                                      descriptor_ownership::owned, 4);
    // Only fills the load, so nothing has been sent yet. The byte in the next call forces the
    // write, and that is where the failure shows.
    write_text(*stream, "abcd");
    EXPECT_FALSE(write_text(*stream, "e"));
    EXPECT_TRUE(stream->failed());
    EXPECT_FALSE(write_text(*stream, "f"));
    // The failure sticks: closing reports it although the failed write happened earlier.
    EXPECT_FALSE(close_stream(*stream));
}

TEST(write_text, a_failed_device_write_fails_the_stream)
{
    // On Linux every write to this device fails with ENOSPC, and it is a character device, so the
    // stream treats it like a terminal.
    auto stream = text_stream::attach(open_or_fail("/dev/full", O_WRONLY),
                                      stream_direction::writing, descriptor_ownership::owned);
    // The case depends on this: a device is sent its line when the line ends, so the very first
    // write_text already fails instead of a later one.
    ASSERT_TRUE(stream->is_device());
    EXPECT_FALSE(write_text(*stream, "line\n"));
    EXPECT_TRUE(stream->failed());
    EXPECT_FALSE(close_stream(*stream));
}

// A pseudo-terminal in raw mode: its device side is a character device, and
// what is written there arrives unchanged on the other side.
struct terminal_pair {
    terminal_pair()
    {
        std::string device_name;
        controller = test_support::open_terminal_controller(device_name);
        // O_NOCTTY keeps the device from becoming the controlling terminal of the test program.
        device = ::open(device_name.c_str(), O_RDWR | O_NOCTTY);
        // By default a terminal turns LF into CR LF itself, and the test could not tell the
        // stream's CR from the terminal's.
        test_support::set_raw_mode(device);
        ::fcntl(controller, F_SETFL, O_NONBLOCK);
    }
    // The device side is left to the stream that owns it. In the test below that stream is
    // declared after the pair, so it is destroyed first, while the controlling side is still open.
    ~terminal_pair() { ::close(controller); }
    std::string arrived() const
    {
        // The terminal passes bytes on a moment after they were written.
        ::usleep(20000);
        return test_support::read_all(controller);
    }
    int controller = -1;
    int device = -1;
};

TEST(write_text, a_device_gets_each_line_as_soon_as_it_ends)
{
    terminal_pair terminal;
    auto stream = text_stream::attach(terminal.device, stream_direction::writing,
                                      descriptor_ownership::owned);
    ASSERT_TRUE(stream->is_device());
    // No line has ended, so the two bytes are held; the next call completes the line and sends it,
    // while the "d" behind the LF stays back.
    write_text(*stream, "ab");
    EXPECT_EQ(escaped(terminal.arrived()), "");
    write_text(*stream, "c\nd");
    EXPECT_EQ(escaped(terminal.arrived()), "abc\\r\\n");
    // A CR sends the held text too, without waiting for an LF, and gets nothing added.
    write_text(*stream, "\r");
    EXPECT_EQ(escaped(terminal.arrived()), "d\\r");
}

TEST(open_for_writing, creates_or_empties_and_never_ends_with_ctrl_z)
{
    scratch_directory directory;
    // Longer than what is written next (12 bytes against 8), so old bytes left in the file would
    // show behind the new ones.
    directory.write("existing", "old contents");
    {
        // The stream lives in a block of its own: when it is destroyed at the end, the text it
        // still holds reaches the file, which is read after that.
        auto stream = open_for_writing((directory / "existing").c_str());
        ASSERT_TRUE(stream);
        write_text(*stream, "one\ntwo");
    }
    EXPECT_EQ(escaped(directory.read("existing")), "one\\r\\ntwo");
    // Opening does not create a missing parent directory; it gives an empty result, not an
    // exception.
    EXPECT_FALSE(open_for_writing((directory / "missing" / "file").c_str()));
    // The system itself lets a directory be opened for reading and fails only at the first read,
    // so open_for_reading has to turn it away itself.
    EXPECT_FALSE(open_for_reading(directory.path().c_str()));
}

}  // namespace
