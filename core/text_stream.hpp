#pragma once

// The text layer: DOS text in and out over plain host descriptors. Inside the
// programs a line ends with LF; on every channel it is CR LF, and on input a
// Ctrl-Z ends the text. All translation happens here and nowhere else.

#include "host.hpp"
#include "scan.hpp"
#include "text_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

enum class stream_direction { reading, writing };
enum class buffering_policy { full, line, none };
enum class descriptor_ownership { owned, borrowed };
// What a write that the channel refuses does to its stream: sets the error
// flag, so that the loss is known, or nothing, for messages that are
// best-effort on a console.
enum class refused_write { fails_stream, ignored };
// When a load is searched for its Ctrl-Z: as it is read, or when a reader
// other than the scans of the run's loop first needs its text's end.
enum class end_of_text_search { on_reading, deferred };

// What reading a typed line gave: the whole line, the part of it that fit
// when it was longer, nothing because the input had ended, or a read failure.
enum class typed_line_status { whole, cut, no_input, failed };

// The text a buffer holds as a C string: its bytes before the first NUL, or
// all of them when it has none.
constexpr std::string_view text_before_nul(std::span<const char> buffer)
{
    const std::string_view bytes(buffer.data(), buffer.size());
    return bytes.substr(0, bytes.find('\0'));
}

// Copies `text` to `out`; returns the end of the copy.
inline char* copy_text(std::string_view text, char* out)
{
    const char* const from = text.data();
    const std::size_t size = text.size();
    // Without vector moves, as on DOS, the sized copy is as fast and smaller.
    if constexpr (!host_scan::HAS_VECTOR_MOVES) {
        host_scan::copy_bytes(out, from, size);
        return out + size;
    }
    // The fixed texts of a record, its words and most directories are short:
    // two overlapping moves of a fixed size copy them without a call or a loop.
    if (size > 16) {
        // Longer texts in moves of sixteen bytes, the last one overlapping.
        for (std::size_t at = 0; at + 16 < size; at += 16)
            std::memcpy(out + at, from + at, 16);
        std::memcpy(out + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + size - 4, from + size - 4, 4);
    } else if (size >= 2) {
        std::memcpy(out, from, 2);
        std::memcpy(out + size - 2, from + size - 2, 2);
    } else if (size == 1) {
        *out = *from;
    }
    return out + size;
}

// Turns each LF of the `size` bytes at `text` into CR LF where they stand,
// and returns their new end. There must be room behind them for a CR per LF.
inline char* expand_line_ends(char* text, std::size_t size)
{
    char* end = text + size;
    while (text != end) {
        char* const line_feed = static_cast<char*>(
            std::memchr(text, LINE_FEED, static_cast<std::size_t>(end - text)));
        if (line_feed == nullptr)
            break;
        // Most LFs end the text: nothing behind them to move.
        if (line_feed + 1 != end)
            std::memmove(line_feed + 2, line_feed + 1,
                         static_cast<std::size_t>(end - line_feed - 1));
        line_feed[0] = CARRIAGE_RETURN;
        line_feed[1] = LINE_FEED;
        ++end;
        text = line_feed + 2;
    }
    return end;
}

// A piece as the run's loop reads it: its bytes, and the size of its text
// (its bytes before its first NUL) where the reading knows it, else
// UNKNOWN_TEXT_SIZE.
struct line_piece {
    std::string_view bytes;
    std::size_t text_size;
};

// One open channel of a run. Owns its buffer, and its descriptor when opened
// by name; a borrowed descriptor (the standard streams) is never closed.
// Destruction writes out what is held back and closes, like close().
// Every member that moves the buffer's positions keeps
// start <= end < PIECE_LIMIT + buffer_size when reading, and when writing
// held_text <= buffer_size and end <= 2 * held_text.
class text_stream {
public:
    text_stream(text_stream&& other) noexcept;
    text_stream& operator=(text_stream&&) = delete;
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;
    ~text_stream();

    // Sets up a stream over an open descriptor: a 512-byte buffer, refilled
    // or written out when full, and on a device also after each LF or CR. A
    // refused write fails the stream, on a device too.
    // `buffer_size` replaces 512 only in tests, to put load boundaries where
    // they want them. Nothing when the buffer cannot be obtained.
    static std::optional<text_stream> attach(host::descriptor channel, stream_direction direction,
                                             descriptor_ownership ownership,
                                             std::size_t buffer_size = STREAM_BUFFER_SIZE);

    // The process's standard input, buffered as `attach` does. Never closed.
    static std::optional<text_stream> standard_input();

    // The process's standard output: unbuffered on a device, so that a
    // prompt is on the screen before input is awaited; buffered otherwise,
    // or unbuffered when no buffer can be had. On a device a refused write is
    // ignored. Never closed, only written out.
    static text_stream standard_output();

    bool is_device() const { return device; }
    bool failed() const { return error; }

    // The end_of_input flag: set by a read that found no more data.
    bool at_end_of_input() const { return input_ended; }

    // Reads one piece of a line: up to and including its LF, at most 79
    // bytes. Stores it and a NUL in `buffer`. Nothing at the end of the input
    // (buffer untouched) and after a read failure. The view is valid until
    // the buffer is next written. `SCANS` are the scans it is compiled with.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE std::optional<std::string_view>
    read_line_piece(std::span<char, PIECE_LIMIT> buffer)
    {
        const auto piece = read_line_piece_and_text_size<SCANS>(buffer);
        if (!piece)
            return std::nullopt;
        // A piece left where it lies is copied out with its NUL.
        if (piece->bytes.data() != buffer.data())
            host_scan::copy_bytes(buffer.data(), piece->bytes.data(), piece->bytes.size() + 1);
        return std::string_view(buffer.data(), piece->bytes.size());
    }

    // Reads one piece as read_line_piece does, and gives its text's size
    // where the reading knows it: a piece taken at once by scans that take
    // none with a NUL is all text. The piece, and a NUL behind it, is in
    // `buffer`, or, taken by scans that take a line where it lies, in the
    // stream's buffer, readable for a piece's room: valid until the stream
    // is next read.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE std::optional<line_piece>
    read_line_piece_and_text_size(std::span<char, PIECE_LIMIT> buffer)
    {
        constexpr auto search = SCANS::TAKES_NO_END_OF_TEXT ? end_of_text_search::deferred
                                                            : end_of_text_search::on_reading;
        constexpr std::size_t UNKNOWN = UNKNOWN_TEXT_SIZE;
        const auto unsized =
            [](std::optional<std::string_view> piece) -> std::optional<line_piece> {
            if (!piece)
                return std::nullopt;
            return line_piece{*piece, UNKNOWN};
        };
        for (;;) {
            if constexpr (SCANS::TAKES_LINE_IN_PLACE) {
                const auto taken = SCANS::find_line_end(unread());
                // The scan found all the bytes the load ends a line with to
                // be text: they are carried as they are.
                if (taken == SCANS::LINE_GOES_ON) {
                    if (!carry_partial_line(search))
                        return unsized(take_last_piece(buffer));
                    continue;
                }
                if (taken != 0)
                    return take_line_in_place<SCANS>(taken, buffer);
            } else if (const auto size = take_piece_at_once<SCANS>(buffer)) {
                return line_piece{{buffer.data(), size}, SCANS::TAKES_NO_NUL ? size : UNKNOWN};
            }
            end_text_at_ctrl_z();
            if (!load_ends_inside_line())
                return unsized(read_piece_in_parts(buffer));
            // The line is read whole once the next load is behind it; at
            // the end of the input it is the last piece.
            if (!carry_partial_line(search))
                return unsized(take_last_piece(buffer));
        }
    }

    // Reads one piece as read_line_piece does, by its general path alone,
    // without the scans: for a piece read once, as the run reads the
    // source's first, which it drops, so that the run's loop holds the only
    // copy of the scans' path.
    std::optional<std::string_view> read_line_piece_in_parts(std::span<char, PIECE_LIMIT> buffer)
    {
        end_text_at_ctrl_z();
        return read_piece_in_parts(buffer);
    }

    // Reads one line into `buffer` without its LF, and a NUL behind it. A
    // longer line is cut as soon as its next byte does not fit, without
    // waiting for its end: what fit is stored, and the rest is read and
    // dropped up to its LF within the longest line a terminal holds. At the
    // end of the input nothing is stored. `buffer` must have room for the
    // NUL.
    typed_line_status read_typed_line(std::span<char> buffer);

    // Writes `text`, each LF as CR LF, by the stream's policy. False once the
    // stream has failed: bytes handed to a failed stream are dropped. A
    // refused write fails the stream unless it was set up to ignore it.
    // `SCANS` as for read_line_piece.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE bool write(std::string_view text)
    {
        // Nearly every write is a part of a record that a file's buffer has
        // room for; only the others need the general path.
        if (policy == buffering_policy::full && !error && open) {
            if (text.size() <= room()) {
                hold<SCANS>(text);
                return true;
            }
            if (text.size() <= room() + buffer_size)
                return write_across_load(text);
        }
        return write_by_policy(text);
    }

    // Writes `line`, whose only LF is its last byte, as write() does: the LF
    // is known, so that the text is copied without a search for it.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE bool write_line(std::string_view line)
    {
        if (policy == buffering_policy::full && !error && open) {
            if (line.size() <= room()) {
                hold_line(line);
                return true;
            }
            if (line.size() <= room() + buffer_size)
                return write_line_across_load(line);
        }
        return write<SCANS>(line);
    }

    // Writes the texts one after another, held together when the buffer has
    // room for all of them: each is offered even after a failure, and the
    // stream drops what it can no longer take. False as write().
    template <std::size_t COUNT>
    bool write_parts(std::span<const std::string_view, COUNT> texts)
    {
        std::size_t size = 0;
        for (const auto text : texts)
            size += text.size();
        if (policy == buffering_policy::full && !error && open && size <= room()) {
            hold(texts, size);
            return true;
        }
        bool written = true;
        for (const auto text : texts)
            written = write(text) && written;
        return written;
    }

    // Writes out what is held back, releases the buffer and closes an owned
    // descriptor. False when any of it failed, or the stream had failed before.
    bool close();

    // True when `name` is the same regular file as the one the stream reads
    // or writes, also through a link.
    bool names_same_file(const char* name) const;

private:
    text_stream(host::descriptor channel, stream_direction direction,
                descriptor_ownership ownership, bool device, buffering_policy policy,
                refused_write on_refusal, std::unique_ptr<char[]> buffer, std::size_t buffer_size);

    static std::optional<text_stream> set_up(host::descriptor channel, stream_direction direction,
                                             descriptor_ownership ownership, bool device,
                                             buffering_policy policy, refused_write on_refusal,
                                             std::size_t buffer_size);

    bool refill() { return read_load_behind(0, end_of_text_search::on_reading); }
    void drop_typed_line_rest();
    bool read_load_behind(std::size_t kept, end_of_text_search search);
    bool carry_partial_line(end_of_text_search search);
    // Ends the unread text at the load's first Ctrl-Z, when the load was
    // read without the search: the scan that took pieces from it before
    // takes none with a Ctrl-Z, so that its first lies in the unread bytes.
    void end_text_at_ctrl_z()
    {
        if (text_searched)
            return;
        text_searched = true;
        const auto text = host_scan::find_end_of_text(unread());
        if (text != unread().size()) {
            end = start + text;
            text_ended = true;
        }
    }

    // Nearly every piece is a whole line that the buffer holds, ending with
    // CR LF and without other CRs, or the head of a longer line without a
    // CR: found by one scan, and copied out in moves of a fixed size. Returns
    // the piece's size, or 0 for any other piece, which is left unread.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE std::size_t take_piece_at_once(std::span<char, PIECE_LIMIT> into)
    {
        // The buffer has a piece's room behind the unread bytes: the scan
        // and the copy may look past them.
        const auto taken = SCANS::copy_line_piece(unread(), into);
        if (taken == 0)
            return 0;
        // A line's CR LF becomes its LF; a head has neither.
        const bool whole_line = unread()[taken - 1] == LINE_FEED;
        const std::size_t size = taken - (whole_line ? 1 : 0);
        if (whole_line)
            into[size - 1] = LINE_FEED;
        into[size] = '\0';
        start += taken;
        return size;
    }
    // The same pieces, found by scans that take a line where it lies and
    // take no piece with a NUL, given what the scan found, `taken`: a whole
    // line is left there, its CR LF, which the reading has passed, made its
    // LF and a NUL; a head is copied to `into`, as the bytes behind it begin
    // the next piece.
    template <class SCANS>
    INDEX_LOOP_INLINE line_piece take_line_in_place(std::size_t taken,
                                                    std::span<char, PIECE_LIMIT> into)
    {
        static_assert(SCANS::TAKES_NO_NUL);
        char* const text = buffer.get() + start;
        start += taken;
        if (text[taken - 1] == LINE_FEED) {
            text[taken - 2] = LINE_FEED;
            text[taken - 1] = '\0';
            return {{text, taken - 1}, taken - 1};
        }
        host_scan::copy_bytes(into.data(), text, taken);
        into[taken] = '\0';
        return {{into.data(), taken}, taken};
    }
    // True when the unread bytes are all a load holds of a line that the
    // next load goes on with: fewer than a piece's text, and no LF. Only an
    // LF within a piece's text matters.
    bool load_ends_inside_line() const
    {
        return unread().size() < PIECE_LIMIT - 1
            && unread().find(LINE_FEED) == std::string_view::npos;
    }
    std::optional<std::string_view> take_last_piece(std::span<char, PIECE_LIMIT> buffer);
    std::optional<std::string_view> read_piece_in_parts(std::span<char, PIECE_LIMIT> buffer);
    std::optional<std::string_view> stored_piece(std::span<char, PIECE_LIMIT> buffer,
                                                 char* stored) const;
    bool write_by_policy(std::string_view text);
    bool write_across_load(std::string_view text);
    bool write_line_across_load(std::string_view line);
    bool flush();
    bool send(std::string_view text);
    bool write_all(std::span<const char> bytes);
    std::string_view unread() const { return {buffer.get() + start, end - start}; }

    // A writing stream holds its text already translated, so that it goes
    // from the caller's bytes to the channel in one copy: the buffer has
    // room for buffer_size bytes of text and a CR before each of them.
    // A reading stream has room before its load for the start of a line
    // that the last load ended inside, and a piece's room behind it, so that
    // a piece is copied out in moves of a fixed size.
    static std::size_t capacity_for(stream_direction direction, std::size_t buffer_size)
    {
        return direction == stream_direction::writing
            ? 2 * buffer_size
            : (PIECE_LIMIT - 1) + buffer_size + PIECE_LIMIT;
    }
    std::size_t room() const { return buffer_size - held_text; }
    // Appends `text`, which fits the room, translated: copied in one pass
    // that finds its first LF. Most texts are lines whose only LF ends them.
    template <class SCANS = host_scan::line_scans>
    INDEX_LOOP_INLINE void hold(std::string_view text)
    {
        char* const held = buffer.get() + end;
        const std::size_t line_feed = SCANS::copy_to_first_line_feed(text, held);
        held_text += text.size();
        if (line_feed == text.size()) {
            end += text.size();
        } else if (line_feed + 1 == text.size()) {
            held[line_feed] = CARRIAGE_RETURN;
            held[line_feed + 1] = LINE_FEED;
            end += text.size() + 1;
        } else {
            translate_held(held + line_feed, held + text.size());
        }
    }
    // Appends `line`, which fits the room and whose only LF ends it,
    // translated.
    INDEX_LOOP_INLINE void hold_line(std::string_view line)
    {
        char* const held = buffer.get() + end;
        const std::size_t text_size = line.size() - 1;
        copy_text(line.substr(0, text_size), held);
        held[text_size] = CARRIAGE_RETURN;
        held[text_size + 1] = LINE_FEED;
        held_text += line.size();
        end += line.size() + 1;
    }
    // Appends the texts, `size` bytes that fit the room, translated. They
    // are copied first and translated together: one search for the LFs of
    // a whole write.
    template <std::size_t COUNT>
    void hold(std::span<const std::string_view, COUNT> texts, std::size_t size)
    {
        char* const held = buffer.get() + end;
        char* copied = held;
        for (const auto text : texts)
            copied = copy_text(text, copied);
        held_text += size;
        translate_held(held, copied);
    }

    // Turns the LFs of the text from `load` to `copied`, just copied into
    // the buffer, into CR LF, and ends the held bytes behind them.
    void translate_held(char* load, char* copied)
    {
        end = static_cast<std::size_t>(
            expand_line_ends(load, static_cast<std::size_t>(copied - load)) - buffer.get());
    }

    host::descriptor channel;
    stream_direction direction;
    descriptor_ownership ownership;
    bool device;
    buffering_policy policy;
    refused_write on_refusal;
    std::unique_ptr<char[]> buffer;
    std::size_t buffer_size;
    std::size_t start = 0;      // reading: first byte not yet taken
    std::size_t end = 0;        // reading: end of the delivered bytes; writing: bytes held back
    std::size_t held_text = 0;  // writing: the text those bytes translate, at most buffer_size
    bool input_ended = false;
    bool text_ended = false;    // a Ctrl-Z was met: the channel is not read again
    bool text_searched = true;  // the load's text is known to end at `end`
    bool error = false;
    bool open = true;
};

// Opens an existing file for reading as DOS text. Nothing when it is missing,
// unreadable, a directory, or its buffer cannot be obtained.
std::optional<text_stream> open_for_reading(const char* name);

// Creates or empties a file for writing as DOS text. Nothing when it can be
// neither created nor opened for writing, or its buffer cannot be obtained.
std::optional<text_stream> open_for_writing(const char* name);

// The run's names for the stream's operations; each does what the member of
// the same name does, with the scans `SCANS`.
template <class SCANS = host_scan::line_scans>
INDEX_LOOP_INLINE inline std::optional<std::string_view>
read_line_piece(std::span<char, PIECE_LIMIT> buffer, text_stream& stream)
{
    return stream.read_line_piece<SCANS>(buffer);
}

template <class SCANS = host_scan::line_scans>
INDEX_LOOP_INLINE inline std::optional<line_piece>
read_line_piece_and_text_size(std::span<char, PIECE_LIMIT> buffer, text_stream& stream)
{
    return stream.read_line_piece_and_text_size<SCANS>(buffer);
}

inline std::optional<std::string_view> read_line_piece_in_parts(std::span<char, PIECE_LIMIT> buffer,
                                                                text_stream& stream)
{
    return stream.read_line_piece_in_parts(buffer);
}

inline bool at_end_of_input(const text_stream& stream)
{
    return stream.at_end_of_input();
}

inline typed_line_status read_typed_name(text_stream& input, std::span<char> buffer)
{
    return input.read_typed_line(buffer);
}

template <class SCANS = host_scan::line_scans>
INDEX_LOOP_INLINE inline bool write_text(text_stream& stream, std::string_view text)
{
    return stream.write<SCANS>(text);
}

template <std::size_t COUNT>
bool write_text(text_stream& stream, std::span<const std::string_view, COUNT> texts)
{
    return stream.write_parts(texts);
}

inline bool close_stream(text_stream& stream)
{
    return stream.close();
}
