#pragma once

// The text layer: DOS text in and out over plain host descriptors. Inside the
// programs a line ends with LF; on every channel it is CR LF, and on input a
// Ctrl-Z ends the text. All translation happens here and nowhere else.

#include "host.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

// Size of every stream buffer, and of every load read from or written to a
// channel.
constexpr std::size_t STREAM_BUFFER_SIZE = 512;

// Room a line piece takes in its caller's buffer: 79 bytes and a NUL.
constexpr std::size_t PIECE_LIMIT = 80;

// Room for a file name: 79 bytes and a NUL.
constexpr std::size_t NAME_LIMIT = 80;

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_TEXT = '\x1a';

enum class stream_direction { reading, writing };
enum class buffering_policy { full, line, none };
enum class descriptor_ownership { owned, borrowed };
enum class typed_name_status { name_read, too_long, no_input, read_failed };

class file_name;

// The whitespace of the index as a table of the 256 byte values: every byte
// of every entry is tested, so the test is one lookup.
inline constexpr auto INDEX_SPACE_TABLE = [] {
    std::array<bool, 256> members{};
    for (const unsigned char member : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20})
        members[member] = true;
    return members;
}();

// True for the whitespace of the index: the bytes 0x09 to 0x0D and 0x20.
constexpr bool is_index_space(char byte)
{
    return INDEX_SPACE_TABLE[static_cast<unsigned char>(byte)];
}

// The text a buffer holds: its bytes before the first NUL, or all of them.
constexpr std::string_view text_in(std::span<const char> buffer)
{
    const std::string_view bytes(buffer.data(), buffer.size());
    return bytes.substr(0, bytes.find('\0'));
}

// One open channel of a run. Owns its buffer, and its descriptor when opened
// by name; a borrowed descriptor (the standard streams) is never closed.
// Destruction writes out what is held back and closes, like close_stream.
class text_stream {
public:
    text_stream(text_stream&& other) noexcept;
    text_stream& operator=(text_stream&&) = delete;
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;
    ~text_stream();

    // Sets up a stream over an open descriptor: a 512-byte buffer, refilled
    // or written out when full, and on a device also after each LF or CR.
    // `buffer_size` replaces 512 only in tests, to put load boundaries where
    // they want them. Nothing when the buffer cannot be obtained.
    static std::optional<text_stream> attach(host::descriptor channel, stream_direction direction,
                                             descriptor_ownership ownership,
                                             std::size_t buffer_size = STREAM_BUFFER_SIZE);

    // The process's standard input, buffered as `attach` does. Never closed.
    static std::optional<text_stream> standard_input();

    // The process's standard output: unbuffered on a device, so that a
    // prompt is on the screen before input is awaited; buffered otherwise,
    // or unbuffered when no buffer can be had. Never closed, only written out.
    static text_stream standard_output();

    bool is_device() const { return device; }
    bool end_of_input() const { return input_ended; }
    bool failed() const { return error; }

    // Makes a refill of this stream first write out what `writer` holds back,
    // when both are devices, so that a prompt is out before input is awaited.
    void tie_to(text_stream& writer) { tied_writer = &writer; }

    friend std::optional<std::string_view> read_line_piece(std::span<char, PIECE_LIMIT> buffer,
                                                           text_stream& stream);
    friend bool write_text(text_stream& stream, std::string_view text);
    friend bool write_texts(text_stream& stream, std::span<const std::string_view> texts);
    friend bool close_stream(text_stream& stream);
    friend bool refers_to_same_file(const text_stream& stream, const char* name);
    friend typed_name_status read_typed_name(text_stream& input, file_name& name);

private:
    text_stream(host::descriptor channel, stream_direction direction,
                descriptor_ownership ownership, bool device, buffering_policy policy,
                std::unique_ptr<char[]> buffer, std::size_t buffer_size);

    static std::optional<text_stream> set_up(host::descriptor channel, stream_direction direction,
                                             descriptor_ownership ownership, bool device,
                                             buffering_policy policy, std::size_t buffer_size);

    bool refill();
    bool flush();
    bool send(std::string_view text);
    bool write_all(std::span<const char> bytes);
    // Appends to the buffer, which has room for `text`.
    void hold(std::string_view text);

    host::descriptor channel;
    stream_direction direction;
    descriptor_ownership ownership;
    bool device;
    buffering_policy policy;
    std::unique_ptr<char[]> buffer;
    std::size_t buffer_size;
    std::size_t start = 0;  // reading: first byte not yet taken
    std::size_t end = 0;    // reading: end of the delivered bytes; writing: bytes held back
    bool input_ended = false;
    bool text_ended = false;  // a Ctrl-Z was met: the channel is not read again
    bool error = false;
    bool open = true;
    text_stream* tied_writer = nullptr;
};

// A file name of at most 79 bytes, kept with its terminating NUL.
class file_name {
public:
    // Stores `name`. Returns false, storing nothing, when it is too long.
    bool assign(std::string_view name);
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return {bytes.data(), length}; }

    friend typed_name_status read_typed_name(text_stream& input, file_name& name);

private:
    std::array<char, NAME_LIMIT> bytes{};
    std::size_t length = 0;
};

// Opens an existing file for reading as DOS text. Nothing when it is missing,
// unreadable, a directory, or its buffer cannot be obtained.
std::optional<text_stream> open_for_reading(const file_name& name);

// Creates or empties a file for writing as DOS text. Nothing when it can be
// neither created nor opened for writing, or its buffer cannot be obtained.
std::optional<text_stream> open_for_writing(const file_name& name);

// Reads one piece of a line: up to and including its LF, at most 79 bytes,
// CRs removed, ending at a Ctrl-Z. Stores it and a NUL in `buffer`. Nothing
// at the end of the input (buffer untouched) and after a read failure. The
// view is valid until the buffer is next written.
std::optional<std::string_view> read_line_piece(std::span<char, PIECE_LIMIT> buffer,
                                                text_stream& stream);

// The end_of_input flag: set by a read that found no more data.
bool at_end_of_input(const text_stream& stream);

// Reads one line typed on `input` into `name`, without its line end. A line
// longer than 79 bytes is taken up to its end and reported too long, with its
// first 79 bytes kept. At the end of the input nothing is stored.
typed_name_status read_typed_name(text_stream& input, file_name& name);

// Writes `text`, each LF as CR LF, by the stream's policy. False once the
// stream has failed: bytes handed to a failed stream are dropped. A failed
// write on a device is ignored.
bool write_text(text_stream& stream, std::string_view text);

// Writes `texts` one after another, as write_text would one by one; texts
// that fit the buffer together are taken in one step.
bool write_texts(text_stream& stream, std::span<const std::string_view> texts);

// The most "%s" slots a pattern of the programs has.
constexpr std::size_t PATTERN_SLOTS = 2;

// A pattern cut at its "%s" slots once, to be written many times. A "%s"
// beyond the first PATTERN_SLOTS stays text.
class slot_pattern {
public:
    explicit slot_pattern(std::string_view pattern);

    // Writes the pattern with its slots filled by `slots` in order,
    // unchanged; a slot without a text stays empty. False as write_text.
    bool write(text_stream& stream, std::initializer_list<std::string_view> slots) const;

private:
    std::array<std::string_view, PATTERN_SLOTS + 1> literals;
    std::size_t slot_count = 0;
};

// Writes `pattern` with each "%s" replaced by the next of `slots`, unchanged.
// False as write_text.
bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots);

// Writes out what is held back, releases the buffer and closes an owned
// descriptor. False when any of it failed, or the stream had failed before.
bool close_stream(text_stream& stream);

// True when `name` is the same regular file as the one the stream reads or
// writes, also through a link.
bool refers_to_same_file(const text_stream& stream, const char* name);
