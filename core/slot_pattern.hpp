#pragma once

// The run's patterns: literal text with "%s" slots that take texts
// unchanged, as the programs' messages and output lines are written.

#include "text_stream.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

// The most "%s" slots a pattern of the programs has.
constexpr std::size_t PATTERN_SLOTS = 2;

// A pattern cut at its "%s" slots once, to be written many times. A "%s"
// beyond the first PATTERN_SLOTS stays text.
class slot_pattern {
public:
    explicit slot_pattern(std::string_view pattern);

    // Writes the pattern with its slots filled by `slots` in order,
    // unchanged; a slot without a text stays empty. False as write_text.
    // Inline: every record line of a run is written here.
    bool write(text_stream& stream, std::initializer_list<std::string_view> slots) const
    {
        // Always as many parts as the longest pattern has, so that the
        // write has a fixed shape; the literals a pattern lacks are empty.
        std::array<std::string_view, 2 * PATTERN_SLOTS + 1> parts;
        for (std::size_t slot = 0; slot < PATTERN_SLOTS; ++slot) {
            parts[2 * slot] = literals[slot];
            parts[2 * slot + 1] = slot < slot_count && slot < slots.size() ? slots.begin()[slot]
                                                                           : std::string_view();
        }
        parts[2 * PATTERN_SLOTS] = literals[PATTERN_SLOTS];
        return write_text(stream, std::span<const std::string_view, parts.size()>(parts));
    }

private:
    // Those behind the last slot of the pattern are empty.
    std::array<std::string_view, PATTERN_SLOTS + 1> literals;
    std::size_t slot_count = 0;
};

// Writes `pattern` with each "%s" replaced by the next of `slots`, unchanged.
// False as write_text.
bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots);
