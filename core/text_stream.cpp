#include "text_stream.hpp"

#include <algorithm>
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
        close_stream(*this);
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
        const std::span load(buffer.get(), static_cast<std::size_t>(count));
        for (const char byte : load) {
            if (byte == END_OF_TEXT) {
                text_ended = true;
                break;
            }
            if (byte != CARRIAGE_RETURN)
                buffer[end++] = byte;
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
    for (const char byte : text) {
        if (used + 2 > translated.size()) {
            if (!write_all({translated.data(), used}))
                return false;
            used = 0;
        }
        if (byte == LINE_FEED)
            translated[used++] = CARRIAGE_RETURN;
        translated[used++] = byte;
    }
    return write_all({translated.data(), used});
}

bool text_stream::flush()
{
    if (end == 0)
        return true;
    const bool sent = send({buffer.get(), end});
    end = 0;
    return sent;
}

std::optional<std::string_view> read_line_piece(std::span<char, PIECE_LIMIT> buffer,
                                                text_stream& stream)
{
    constexpr std::size_t room = PIECE_LIMIT - 1;
    std::size_t stored = 0;
    bool line_ended = false;
    while (stored < room && !line_ended) {
        if (stream.start == stream.end && !stream.refill())
            break;
        const char* first = stream.buffer.get() + stream.start;
        const char* last = first + std::min(stream.end - stream.start, room - stored);
        const char* line_feed = std::find(first, last, LINE_FEED);
        line_ended = line_feed != last;
        const char* taken = line_ended ? line_feed + 1 : last;
        std::copy(first, taken, buffer.data() + stored);
        stored += static_cast<std::size_t>(taken - first);
        stream.start += static_cast<std::size_t>(taken - first);
    }
    if (stored == 0 && !stream.error)
        return std::nullopt;
    buffer[stored] = '\0';
    if (stream.error)
        return std::nullopt;
    return std::string_view(buffer.data(), stored);
}

bool at_end_of_input(const text_stream& stream)
{
    return stream.end_of_input();
}

bool file_name::assign(std::string_view name)
{
    if (name.size() >= NAME_LIMIT)
        return false;
    std::ranges::copy(name, bytes.begin());
    bytes[name.size()] = '\0';
    length = name.size();
    return true;
}

typed_name_status read_typed_name(text_stream& input, file_name& name)
{
    constexpr std::size_t room = NAME_LIMIT - 1;
    std::size_t stored = 0;
    bool taken_any = false;
    bool too_long = false;
    while (input.start < input.end || input.refill()) {
        const char byte = input.buffer[input.start++];
        taken_any = true;
        if (byte == LINE_FEED)
            break;
        if (stored < room)
            name.bytes[stored++] = byte;
        else
            too_long = true;
    }
    if (!taken_any && !input.error)
        return typed_name_status::no_input;
    name.bytes[stored] = '\0';
    // The host sees the name only up to its first NUL; so does every message.
    name.length = std::string_view(name.bytes.data()).size();
    if (input.error)
        return typed_name_status::read_failed;
    return too_long ? typed_name_status::too_long : typed_name_status::name_read;
}

bool write_text(text_stream& stream, std::string_view text)
{
    if (stream.error || !stream.open)
        return false;
    if (stream.policy == buffering_policy::none)
        return stream.send(text);
    while (!text.empty()) {
        if (stream.end == stream.buffer_size && !stream.flush())
            return false;
        std::size_t taken = std::min(text.size(), stream.buffer_size - stream.end);
        if (stream.policy == buffering_policy::line) {
            const auto line_end = text.substr(0, taken).find_first_of("\n\r");
            if (line_end != std::string_view::npos)
                taken = line_end + 1;
        }
        std::copy_n(text.data(), taken, stream.buffer.get() + stream.end);
        stream.end += taken;
        const char last = text[taken - 1];
        text.remove_prefix(taken);
        if (stream.policy == buffering_policy::line
            && (last == LINE_FEED || last == CARRIAGE_RETURN) && !stream.flush())
            return false;
    }
    return !stream.error;
}

bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots)
{
    constexpr std::string_view slot_mark = "%s";
    const std::string_view* next_slot = slots.begin();
    for (;;) {
        const auto mark = pattern.find(slot_mark);
        if (mark == std::string_view::npos || next_slot == slots.end())
            return write_text(stream, pattern);
        write_text(stream, pattern.substr(0, mark));
        write_text(stream, *next_slot++);
        pattern.remove_prefix(mark + slot_mark.size());
    }
}

bool close_stream(text_stream& stream)
{
    if (!stream.open)
        return false;
    bool closed = !stream.error;
    if (stream.direction == stream_direction::writing)
        closed = stream.flush() && closed;
    stream.open = false;
    stream.buffer.reset();
    if (stream.ownership == descriptor_ownership::owned)
        closed = host::close_descriptor(stream.channel) && closed;
    return closed && !stream.error;
}

bool refers_to_same_file(const text_stream& stream, const char* name)
{
    return host::names_same_regular_file(stream.channel, name);
}

std::optional<text_stream> open_for_reading(const file_name& name)
{
    const host::descriptor channel = host::open_existing_for_reading(name.c_str());
    if (channel == host::NO_DESCRIPTOR)
        return std::nullopt;
    auto stream = text_stream::attach(channel, stream_direction::reading,
                                      descriptor_ownership::owned);
    if (!stream)
        host::close_descriptor(channel);
    return stream;
}

std::optional<text_stream> open_for_writing(const file_name& name)
{
    const host::descriptor channel = host::open_emptied_for_writing(name.c_str());
    if (channel == host::NO_DESCRIPTOR)
        return std::nullopt;
    auto stream = text_stream::attach(channel, stream_direction::writing,
                                      descriptor_ownership::owned);
    if (!stream)
        host::close_descriptor(channel);
    return stream;
}
