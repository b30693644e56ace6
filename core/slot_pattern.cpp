#include "slot_pattern.hpp"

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
    // Every part is offered even after a failure, as one formatted write
    // would be; the stream drops what it can no longer take.
    bool written = true;
    const std::string_view* next_slot = slots.begin();
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        written = write_text(stream, literals[slot]) && written;
        if (next_slot != slots.end())
            written = write_text(stream, *next_slot++) && written;
    }
    return write_text(stream, literals[slot_count]) && written;
}

bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots)
{
    return slot_pattern(pattern).write(stream, slots);
}
