#include "text_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

text_stream::text_stream(host::descriptor channel, stream_direction direction,
                         descriptor_ownership ownership, bool device, buffering_policy policy,
                         std::unique_ptr<char[]> buffer, std::size_t buffer_size)
    : channel(channel)
    , direction(direction)
    , ownership(ownership)
    , device(device)
    , policy(policy)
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
    , buffer(std::move(other.buffer))
    , buffer_size(other.buffer_size)
    , start(other.start)
    , end(other.end)
    , input_ended(other.input_ended)
    , text_ended(other.text_ended)
    , error(other.error)
    , open(std::exchange(other.open, false))
    , tied_writer(other.tied_writer)
{
}

text_stream::~text_stream()
{
    if (open)
        close();
}

std::optional<text_stream> text_stream::set_up(host::descriptor channel, stream_direction direction,
                                               descriptor_ownership ownership, bool device,
                                               buffering_policy policy, std::size_t buffer_size)
{
    std::unique_ptr<char[]> buffer;
    if (policy != buffering_policy::none) {
        buffer.reset(new (std::nothrow) char[buffer_size]);
        if (!buffer)
            return std::nullopt;
    }
    return text_stream(channel, direction, ownership, device, policy, std::move(buffer),
                       buffer_size);
}

std::optional<text_stream> text_stream::attach(host::descriptor channel, stream_direction direction,
                                               descriptor_ownership ownership,
                                               std::size_t buffer_size)
{
    const bool device = host::is_character_device(channel);
    return set_up(channel, direction, ownership, device,
                  device ? buffering_policy::line : buffering_policy::full, buffer_size);
}

std::optional<text_stream> text_stream::standard_input()
{
    return attach(host::STANDARD_INPUT, stream_direction::reading, descriptor_ownership::borrowed);
}

text_stream text_stream::standard_output()
{
    const bool device = host::is_character_device(host::STANDARD_OUTPUT);
    auto stream = set_up(
        host::STANDARD_OUTPUT, stream_direction::writing, descriptor_ownership::borrowed, device,
        device ? buffering_policy::none : buffering_policy::full, STREAM_BUFFER_SIZE);
    if (stream)
        return std::move(*stream);
    // Messages matter more than their buffering.
    return text_stream(host::STANDARD_OUTPUT, stream_direction::writing,
                       descriptor_ownership::borrowed, device, buffering_policy::none, nullptr, 0);
}

// Reads the next load and applies the reading rules to it in place: every CR
// is removed, and a Ctrl-Z ends the text for good. False when nothing was
// delivered: at the end of the input or on a failure.
bool text_stream::refill()
{
    start = 0;
    end = 0;
    if (device && tied_writer != nullptr && tied_writer->device)
        tied_writer->flush();
    while (end == 0) {
        if (error)
            return false;
        if (text_ended) {
            input_ended = true;
            return false;
        }
        const long count = host::read_some(channel, {buffer.get(), buffer_size});
        if (count < 0) {
            error = true;
            return false;
        }
        if (count == 0) {
            input_ended = true;
            return false;
        }
        std::string_view load(buffer.get(), static_cast<std::size_t>(count));
        if (const auto stop = load.find(END_OF_TEXT); stop != std::string_view::npos) {
            load = load.substr(0, stop);
            text_ended = true;
        }
        // Moves the text between CRs down over them, a run at a time.
        while (!load.empty()) {
            const auto run = load.substr(0, load.find(CARRIAGE_RETURN));
            std::memmove(buffer.get() + end, run.data(), run.size());
            end += run.size();
            load.remove_prefix(std::min(load.size(), run.size() + 1));
        }
    }
    return true;
}

bool text_stream::write_all(std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const long count = host::write_some(channel, bytes);
        if (count <= 0) {
            // A console that refuses output does not stop the run; a file
            // that refuses it has lost data, and that must be known.
            if (!device)
                error = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

// Translates LF to CR LF on the way to the channel, so that a load of text
// reaches it whole: its bytes plus one CR for each LF among them.
bool text_stream::send(std::string_view text)
{
    std::array<char, 2 * STREAM_BUFFER_SIZE> translated;
    std::size_t used = 0;
    while (!text.empty()) {
        const auto line_feed = text.find(LINE_FEED);
        const auto run = text.substr(0, line_feed);
        // A run and its CR LF fit when the buffer has been written out first.
        const auto taken = std::min(run.size(), translated.size() - 2);
        if (used + taken + 2 > translated.size()) {
            if (!write_all({translated.data(), used}))
                return false;
            used = 0;
        }
        std::memcpy(translated.data() + used, run.data(), taken);
        used += taken;
        text.remove_prefix(taken);
        if (taken == run.size() && line_feed != std::string_view::npos) {
            translated[used++] = CARRIAGE_RETURN;
            translated[used++] = LINE_FEED;
            text.remove_prefix(1);
        }
    }
    return write_all({translated.data(), used});
}

std::string_view text_stream::hold(std::string_view text)
{
    const auto taken = std::min(text.size(), room());
    // An empty view may have no bytes behind it at all.
    if (taken != 0)
        std::memcpy(buffer.get() + end, text.data(), taken);
    end += taken;
    return text.substr(taken);
}

bool text_stream::flush()
{
    if (end == 0)
        return true;
    const bool sent = send({buffer.get(), end});
    end = 0;
    return sent;
}

std::optional<std::string_view> text_stream::read_line_piece(std::span<char, PIECE_LIMIT> into)
{
    constexpr std::size_t text_room = PIECE_LIMIT - 1;
    std::size_t stored = 0;
    bool line_ended = false;
    while (stored < text_room && !line_ended) {
        if (start == end && !refill())
            break;
        const auto available = unread().substr(0, text_room - stored);
        const auto line_feed = available.find(LINE_FEED);
        line_ended = line_feed != std::string_view::npos;
        const auto taken = available.substr(0, line_ended ? line_feed + 1 : available.size());
        std::memcpy(into.data() + stored, taken.data(), taken.size());
        stored += taken.size();
        start += taken.size();
    }
    if (stored == 0 && !error)
        return std::nullopt;
    into[stored] = '\0';
    if (error)
        return std::nullopt;
    return std::string_view(into.data(), stored);
}

typed_line_status text_stream::read_typed_line(std::span<char> into)
{
    const std::size_t text_room = into.size() - 1;
    std::size_t stored = 0;
    bool taken_any = false;
    bool cut = false;
    while (start < end || refill()) {
        const char byte = buffer[start++];
        taken_any = true;
        if (byte == LINE_FEED)
            break;
        if (stored < text_room)
            into[stored++] = byte;
        else
            cut = true;
    }
    if (!taken_any && !error)
        return typed_line_status::no_input;
    into[stored] = '\0';
    if (error)
        return typed_line_status::failed;
    return cut ? typed_line_status::cut : typed_line_status::whole;
}

bool text_stream::write(std::string_view text)
{
    if (error || !open)
        return false;
    if (policy == buffering_policy::none)
        return send(text);
    while (!text.empty()) {
        if (room() == 0 && !flush())
            return false;
        if (policy == buffering_policy::full) {
            text = hold(text);
            continue;
        }
        // A device gets each line, and each CR, as soon as it is written.
        const auto line_end = text.substr(0, room()).find_first_of("\n\r");
        if (line_end == std::string_view::npos) {
            text = hold(text);
            continue;
        }
        // The line end is within the room, so the whole line is held.
        hold(text.substr(0, line_end + 1));
        text.remove_prefix(line_end + 1);
        if (!flush())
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
