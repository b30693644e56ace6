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

bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots)
{
    return slot_pattern(pattern).write(stream, slots);
}
