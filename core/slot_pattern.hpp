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
    bool write(text_stream& stream, std::initializer_list<std::string_view> slots) const;

    // The literal text before slot `index`, or behind the last slot for
    // index == slots(); empty for any other index up to PATTERN_SLOTS.
    std::string_view literal(std::size_t index) const { return literals[index]; }

    // How many slots the pattern has: at most PATTERN_SLOTS.
    std::size_t slots() const { return slot_count; }

private:
    // Those behind the last slot of the pattern are empty.
    std::array<std::string_view, PATTERN_SLOTS + 1> literals;
    std::size_t slot_count = 0;
};

// Writes `pattern` with each "%s" replaced by the next of `slots`, unchanged.
// False as write_text.
bool write_pattern(text_stream& stream, std::string_view pattern,
                   std::initializer_list<std::string_view> slots);
