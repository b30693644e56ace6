#include "text_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

text_stream::text_stream(host::descriptor channel, stream_direction direction,
                         descriptor_ownership ownership, bool device, buffering_policy policy,
                         refused_write on_refusal, std::unique_ptr<char[]> buffer,
                         std::size_t buffer_size)
    : channel(channel)
    , direction(direction)
    , ownership(ownership)
    , device(device)
    , policy(policy)
    , on_refusal(on_refusal)
    , buffer(std::move(buffer))
    , buffer_size(buffer_size)
{
}

text_stream::text_stream(text_stream&& other) noexcept
    : channel(other.channel)
    , direction(other.direction)
    , ownership(other.ownership)
    , device(other.device)
    , policy(other.policy)
    , on_refusal(other.on_refusal)
    , buffer(std::move(other.buffer))
    , buffer_size(other.buffer_size)
    , start(other.start)
    , end(other.end)
    , held_text(other.held_text)
    , input_ended(other.input_ended)
    , text_ended(other.text_ended)
    , text_searched(other.text_searched)
    , error(other.error)
    , open(std::exchange(other.open, false))
{
}

text_stream::~text_stream()
{
    if (open)
        close();
}

std::optional<text_stream> text_stream::set_up(host::descriptor channel, stream_direction direction,
                                               descriptor_ownership ownership, bool device,
                                               buffering_policy policy, refused_write on_refusal,
                                               std::size_t buffer_size)
{
    std::unique_ptr<char[]> buffer;
    if (policy != buffering_policy::none) {
        buffer.reset(new (std::nothrow) char[capacity_for(direction, buffer_size)]());
        if (!buffer)
            return std::nullopt;
    }
    return text_stream(channel, direction, ownership, device, policy, on_refusal, std::move(buffer),
                       buffer_size);
}

std::optional<text_stream> text_stream::attach(host::descriptor channel, stream_direction direction,
                                               descriptor_ownership ownership,
                                               std::size_t buffer_size)
{
    const bool device = host::is_character_device(channel);
    return set_up(channel, direction, ownership, device,
                  device ? buffering_policy::line : buffering_policy::full,
                  refused_write::fails_stream, buffer_size);
}

std::optional<text_stream> text_stream::standard_input()
{
    return attach(host::STANDARD_INPUT, stream_direction::reading, descriptor_ownership::borrowed);
}

text_stream text_stream::standard_output()
{
    const bool device = host::is_character_device(host::STANDARD_OUTPUT);
    // The banner, the prompts and the messages are best-effort on a console:
    // one that refuses them does not change what the run did.
    const auto on_refusal = device ? refused_write::ignored : refused_write::fails_stream;
    auto stream = set_up(
        host::STANDARD_OUTPUT, stream_direction::writing, descriptor_ownership::borrowed, device,
        device ? buffering_policy::none : buffering_policy::full, on_refusal, STREAM_BUFFER_SIZE);
    if (stream)
        return std::move(*stream);
    // Messages matter more than their buffering.
    return text_stream(host::STANDARD_OUTPUT, stream_direction::writing,
                       descriptor_ownership::borrowed, device, buffering_policy::none, on_refusal,
                       nullptr, 0);
}

// Reads the next load behind the first `kept` bytes of the buffer, up to a
// Ctrl-Z, which ends the text for good; searched for now or when a reader
// first needs it (`search`). The readers pass over its CRs as they take its
// text. False when the load delivered nothing: at the end of the input or
// on a failure.
bool text_stream::read_load_behind(std::size_t kept, end_of_text_search search)
{
    start = 0;
    end = kept;
    if (error)
        return false;
    if (text_ended) {
        input_ended = true;
        return false;
    }
    const long count = host::read_some(channel, {buffer.get() + kept, buffer_size});
    if (count < 0) {
        error = true;
        return false;
    }
    const std::string_view load(buffer.get() + kept, static_cast<std::size_t>(count));
    text_searched = search == end_of_text_search::on_reading;
    const auto text = text_searched ? host_scan::find_end_of_text(load) : load.size();
    text_ended = text != load.size();
    end += text;
    if (text == 0) {
        input_ended = true;
        return false;
    }
    return true;
}

// Moves what the buffer holds of a line that the load ended inside to the
// front, and reads the next load behind it, so that the line can be taken
// whole. False when the load delivered nothing.
bool text_stream::carry_partial_line(end_of_text_search search)
{
    const auto kept = unread().size();
    // Fewer bytes than a piece's: with vector moves, a piece's room of them
    // is a few fixed moves, where they cannot overlap. The buffer holds a
    // piece's room behind the unread bytes.
    if (host_scan::HAS_VECTOR_MOVES && start >= PIECE_LIMIT)
        std::memcpy(buffer.get(), buffer.get() + start, PIECE_LIMIT);
    else
        std::memmove(buffer.get(), buffer.get() + start, kept);
    return read_load_behind(kept, search);
}

bool text_stream::write_all(std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const long count = host::write_some(channel, bytes);
        if (count <= 0) {
            // Output refused is data lost, on a device (a full one, a
            // printer that refused, a terminal that went away) as on a disk.
            if (on_refusal == refused_write::fails_stream)
                error = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

// Writes unbuffered text in loads of text, each translated on its way.
bool text_stream::send(std::string_view text)
{
    std::array<char, 2 * STREAM_BUFFER_SIZE> translated;
    while (!text.empty()) {
        const auto load = text.substr(0, STREAM_BUFFER_SIZE);
        std::ranges::copy(load, translated.begin());
        const char* const load_end = expand_line_ends(translated.data(), load.size());
        if (!write_all({translated.data(), load_end}))
            return false;
        text.remove_prefix(load.size());
    }
    return true;
}

bool text_stream::flush()
{
    if (end == 0)
        return true;
    const bool sent = write_all({buffer.get(), end});
    end = 0;
    held_text = 0;
    return sent;
}

// Copies `bytes` to `out` without their CRs; returns the end of the copy.
static char* copy_without_carriage_returns(std::string_view bytes, char* out)
{
    for (;;) {
        const auto carriage_return = bytes.find(CARRIAGE_RETURN);
        const auto run = bytes.substr(0, carriage_return);
        if (!run.empty())
            std::memcpy(out, run.data(), run.size());
        out += run.size();
        if (carriage_return == std::string_view::npos)
            return out;
        bytes.remove_prefix(carriage_return + 1);
    }
}

// The piece stored in `into` up to `stored`, ended with a NUL. Nothing when
// no byte was stored or the read failed.
std::optional<std::string_view> text_stream::stored_piece(std::span<char, PIECE_LIMIT> into,
                                                          char* stored) const
{
    if (stored == into.data() || error)
        return std::nullopt;
    *stored = '\0';
    return std::string_view(into.data(), static_cast<std::size_t>(stored - into.data()));
}

// The bytes left of a line that the input ends inside, without their CRs.
std::optional<std::string_view> text_stream::take_last_piece(std::span<char, PIECE_LIMIT> into)
{
    char* const stored = copy_without_carriage_returns(unread(), into.data());
    start = end;
    return stored_piece(into, stored);
}

// A piece that the scan does not take, when the load holds its line's end
// or a piece's text: one with a CR inside or without one at its end, the
// head of a longer line with a CR.
std::optional<std::string_view> text_stream::read_piece_in_parts(std::span<char, PIECE_LIMIT> into)
{
    constexpr std::size_t text_room = PIECE_LIMIT - 1;
    char* stored = into.data();
    bool line_ended = false;
    // Each pass takes no more bytes than there is room for text: the CRs
    // among them only leave more room for the next pass.
    while (stored != into.data() + text_room && !line_ended) {
        if (start == end && !refill())
            break;
        const auto available = unread().substr(
            0, static_cast<std::size_t>(into.data() + text_room - stored));
        const auto line_feed = available.find(LINE_FEED);
        line_ended = line_feed != std::string_view::npos;
        const auto taken = available.substr(0, line_ended ? line_feed + 1 : available.size());
        stored = copy_without_carriage_returns(taken, stored);
        start += taken.size();
    }
    return stored_piece(into, stored);
}

typed_line_status text_stream::read_typed_line(std::span<char> into)
{
    const std::size_t text_room = into.size() - 1;
    std::size_t stored = 0;
    bool taken_any = false;
    while (start < end || refill()) {
        const char byte = buffer[start];
        if (byte == CARRIAGE_RETURN) {
            ++start;
            continue;
        }
        // A line that cannot fit is known as such at its first byte beyond
        // the room: its end may never come (a device or a pipe that sends
        // bytes without a line end), so it is not waited for.
        if (byte != LINE_FEED && stored == text_room) {
            into[stored] = '\0';
            drop_typed_line_rest();
            return typed_line_status::cut;
        }
        ++start;
        taken_any = true;
        if (byte == LINE_FEED)
            break;
        into[stored++] = byte;
    }
    if (!taken_any && !error)
        return typed_line_status::no_input;
    into[stored] = '\0';
    return error ? typed_line_status::failed : typed_line_status::whole;
}

// The longest line a terminal in line mode hands its reader, LF included.
constexpr std::size_t LONGEST_TERMINAL_LINE = 4096;

// A terminal's line arrives whole, but in loads: what the program left
// unread of a refused line would go to the shell behind it as a command. Up
// to the longest line a terminal holds, the rest is taken, so an input that
// never ends a line still ends the run at once.
void text_stream::drop_typed_line_rest()
{
    for (std::size_t dropped = 0; dropped < LONGEST_TERMINAL_LINE && (start < end || refill());
         ++dropped) {
        if (buffer[start++] == LINE_FEED)
            return;
    }
}

// A file's text that fills the buffer and fits the next load: what fits goes
// out with this load, the rest begins the next one.
bool text_stream::write_across_load(std::string_view text)
{
    const auto fitting = text.substr(0, room());
    hold(fitting);
    if (!flush())
        return false;
    hold(text.substr(fitting.size()));
    return true;
}

// The same for a line whose only LF ends it: what fits holds no LF.
bool text_stream::write_line_across_load(std::string_view line)
{
    const auto fitting = line.substr(0, room());
    copy_text(fitting, buffer.get() + end);
    end += fitting.size();
    held_text += fitting.size();
    if (!flush())
        return false;
    hold_line(line.substr(fitting.size()));
    return true;
}

// The write of a text that may fill the buffer, of a device's text, and of
// an unbuffered or failed stream.
bool text_stream::write_by_policy(std::string_view text)
{
    if (error || !open)
        return false;
    if (policy == buffering_policy::none)
        return send(text);
    while (!text.empty()) {
        if (room() == 0 && !flush())
            return false;
        auto taken = text.substr(0, room());
        // A device gets each line, and each CR, as soon as it is written.
        const auto line_end = policy == buffering_policy::line ? taken.find_first_of("\n\r")
                                                               : std::string_view::npos;
        if (line_end != std::string_view::npos)
            taken = taken.substr(0, line_end + 1);
        hold(taken);
        text.remove_prefix(taken.size());
        if (line_end != std::string_view::npos && !flush())
            return false;
    }
    return !error;
}

bool text_stream::close()
{
    if (!open)
        return false;
    bool closed = !error;
    if (direction == stream_direction::writing)
        closed = flush() && closed;
    open = false;
    buffer.reset();
    if (ownership == descriptor_ownership::owned)
        closed = host::close_descriptor(channel) && closed;
    return closed && !error;
}

bool text_stream::names_same_file(const char* name) const
{
    return host::names_same_regular_file(channel, name);
}

// Sets up an owned stream over a descriptor just opened, or closes it again
// when that fails.
static std::optional<text_stream> owned_stream(host::descriptor channel, stream_direction direction)
{
    if (channel == host::NO_DESCRIPTOR)
        return std::nullopt;
    auto stream = text_stream::attach(channel, direction, descriptor_ownership::owned);
    if (!stream)
        host::close_descriptor(channel);
    return stream;
}

std::optional<text_stream> open_for_reading(const char* name)
{
    return owned_stream(host::open_existing_for_reading(name), stream_direction::reading);
}

std::optional<text_stream> open_for_writing(const char* name)
{
    return owned_stream(host::open_emptied_for_writing(name), stream_direction::writing);
}
