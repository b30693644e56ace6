#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The line "FILE: line N, P%" on standard error, rewritten in place while a
// long load runs, so that someone at a terminal sees it move. It shows only
// when standard error is a terminal and the load has run past a second.
class progress_line {
public:
    explicit progress_line(std::string_view file);

    // Notes that `line` has been read, `bytes` of `size` (0 when unknown).
    // Cheap enough to call on every line.
    void note(std::uint64_t line, std::uint64_t bytes, std::uint64_t size)
    {
        if (enabled && (line & CHECK_EVERY) == 0)
            show(line, bytes, size);
    }

    // Erases the line, so that a message can take its place.
    void erase();

private:
    // The clock is read once every CHECK_EVERY + 1 lines.
    static constexpr std::uint64_t CHECK_EVERY = 1023;

    void show(std::uint64_t line, std::uint64_t bytes, std::uint64_t size);

    std::string file;
    bool enabled;
    std::int64_t next_show;  // in the monotonic clock's milliseconds
    std::size_t shown_length = 0;
    std::string text;
};
