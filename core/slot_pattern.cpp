/*
 * Cuts a pattern at its "%s" marks into views of the caller's characters, which must outlive the
 * object, then writes literals and slot texts alternately in one write_text call.
 */
#include "slot_pattern.hpp"

slot_pattern::slot_pattern(std::string_view pattern)
{
    constexpr std::string_view slot_mark = "%s";
    // "a%sb%sc%sd" gives "a", "b" and, as the tail, "c%sd"; stopping at PATTERN_SLOTS leaves the
    // last element for that tail.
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
    // Always as many parts as the longest pattern has, so that the write
    // has a fixed shape; the literals a pattern lacks are empty.
    std::array<std::string_view, 2 * PATTERN_SLOTS + 1> parts;
    for (std::size_t slot = 0; slot < PATTERN_SLOTS; ++slot) {
        parts[2 * slot] = literals[slot];
        // Texts beyond the pattern's own slots are dropped: "a%sb" gives "a", the first text, "b"
        // and two empty parts.
        parts[2 * slot + 1] = slot < slot_count && slot < slots.size() ? slots.begin()[slot]
                                                                       : std::string_view();
    }
    parts[2 * PATTERN_SLOTS] = literals[PATTERN_SLOTS];
    return write_text(stream, std::span<const std::string_view, parts.size()>(parts));
}

bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots)
{
    return slot_pattern(pattern).write(stream, slots);
}
