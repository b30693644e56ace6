/*
 * Draws one status line on standard error and redraws it at most once per 250 milliseconds, the
 * first time no sooner than a second after construction. Drawing and erasing share shown_length,
 * the width now on screen, where 0 means that nothing is there to erase.
 */
#include "progress.hpp"

#include <ctime>
#include <unistd.h>

namespace {

constexpr std::int64_t FIRST_SHOW_AFTER = 1000;  // milliseconds
constexpr std::int64_t SHOW_EVERY = 250;

std::int64_t now_in_milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Writes all of `text` to standard error; a terminal that refuses it loses
// only the progress line.
void write_to_terminal(std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

progress_line::progress_line(std::string_view file)
    : file(file)
    , enabled(::isatty(STDERR_FILENO) == 1)
    , next_show(now_in_milliseconds() + FIRST_SHOW_AFTER)
{
}

void progress_line::show(std::uint64_t line, std::uint64_t bytes, std::uint64_t size)
{
    const auto now = now_in_milliseconds();
    if (now < next_show)
        return;
    next_show = now + SHOW_EVERY;
    text = "\r" + file + ": line " + std::to_string(line);
    // An unknown size leaves the percentage out, which also avoids a division by zero; 512 of 2048
    // bytes gives 51200 / 2048 = 25%.
    if (size != 0)
        text += ", " + std::to_string(bytes * 100 / size) + "%";
    // The leading carriage return takes no column. After 20 columns, a text of 17 gets 3 spaces to
    // cover the old tail.
    const auto length = text.size() - 1;
    if (length < shown_length)
        text.append(shown_length - length, ' ');
    shown_length = length;
    write_to_terminal(text);
}

void progress_line::erase()
{
    if (shown_length == 0)
        return;
    text.assign(1, '\r');
    text.append(shown_length, ' ');
    text += '\r';
    shown_length = 0;
    write_to_terminal(text);
}
