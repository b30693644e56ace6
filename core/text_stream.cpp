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

void text_stream::hold(std::string_view text)
{
    // An empty view may have no bytes behind it at all.
    if (!text.empty())
        std::memcpy(buffer.get() + end, text.data(), text.size());
    end += text.size();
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
        const std::string_view available(stream.buffer.get() + stream.start,
                                         std::min(stream.end - stream.start, room - stored));
        const auto line_feed = available.find(LINE_FEED);
        line_ended = line_feed != std::string_view::npos;
        const auto taken = available.substr(0, line_ended ? line_feed + 1 : available.size());
        std::memcpy(buffer.data() + stored, taken.data(), taken.size());
        stored += taken.size();
        stream.start += taken.size();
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
    // Most writes are a field that fits behind what the buffer holds.
    if (stream.policy == buffering_policy::full && text.size() <= stream.buffer_size - stream.end) {
        stream.hold(text);
        return true;
    }
    while (!text.empty()) {
        if (stream.end == stream.buffer_size && !stream.flush())
            return false;
        std::size_t taken = std::min(text.size(), stream.buffer_size - stream.end);
        if (stream.policy == buffering_policy::line) {
            const auto line_end = text.substr(0, taken).find_first_of("\n\r");
            if (line_end != std::string_view::npos)
                taken = line_end + 1;
        }
        std::memcpy(stream.buffer.get() + stream.end, text.data(), taken);
        stream.end += taken;
        const char last = text[taken - 1];
        text.remove_prefix(taken);
        if (stream.policy == buffering_policy::line
            && (last == LINE_FEED || last == CARRIAGE_RETURN) && !stream.flush())
            return false;
    }
    return !stream.error;
}

bool write_texts(text_stream& stream, std::span<const std::string_view> texts)
{
    std::size_t total = 0;
    for (const auto text : texts)
        total += text.size();
    if (stream.error || !stream.open || stream.policy != buffering_policy::full
        || total > stream.buffer_size - stream.end) {
        bool written = true;
        for (const auto text : texts)
            written = write_text(stream, text) && written;
        return written;
    }
    for (const auto text : texts)
        stream.hold(text);
    return true;
}

slot_pattern::slot_pattern(std::string_view pattern)
{
    constexpr std::string_view slot_mark = "%s";
    for (auto mark = pattern.find(slot_mark);
         mark != std::string_view::npos && slot_count < PATTERN_SLOTS;
         mark = pattern.find(slot_mark)) {
        literals[slot_count++] = pattern.substr(0, mark);
        pattern.remove_prefix(mark + slot_mark.size());
    }
    literals[slot_count] = pattern;
}

bool slot_pattern::write(text_stream& stream, std::initializer_list<std::string_view> slots) const
{
    std::array<std::string_view, 2 * PATTERN_SLOTS + 1> parts;
    std::size_t used = 0;
    const std::string_view* next_slot = slots.begin();
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        parts[used++] = literals[slot];
        parts[used++] = next_slot != slots.end() ? *next_slot++ : std::string_view();
    }
    parts[used++] = literals[slot_count];
    return write_texts(stream, std::span(parts).first(used));
}

bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots)
{
    return slot_pattern(pattern).write(stream, slots);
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

std::optional<text_stream> open_for_reading(const file_name& name)
{
    return owned_stream(host::open_existing_for_reading(name.c_str()), stream_direction::reading);
}

std::optional<text_stream> open_for_writing(const file_name& name)
{
    return owned_stream(host::open_emptied_for_writing(name.c_str()), stream_direction::writing);
}
