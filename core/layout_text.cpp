/*
 * Cuts parts off the front of a text and writes parts into a line buffer, cutting what does not
 * fit. Each scan moves `rest` past what it takes, so successive calls walk through the text.
 */
#include "layout_text.hpp"

#include <algorithm>

namespace {

template <typename Predicate>
std::string_view take_while(std::string_view& rest, Predicate keep)
{
    const auto stop = std::ranges::find_if_not(rest, keep);
    // The stopping byte stays in `rest`: take_until_line_feed_or_space on "ab cd" returns "ab" and
    // leaves " cd".
    const auto taken = rest.substr(0, static_cast<std::size_t>(stop - rest.begin()));
    rest.remove_prefix(taken.size());
    return taken;
}

}  // namespace

std::string_view take_word(std::string_view& rest)
{
    return take_while(rest, [](char byte) { return !is_index_space(byte); });
}

void skip_spaces(std::string_view& rest)
{
    take_while(rest, is_index_space);
}

std::string_view take_until_line_feed(std::string_view& rest)
{
    return take_while(rest, [](char byte) { return byte != LINE_FEED; });
}

std::string_view take_until_line_feed_or_space(std::string_view& rest)
{
    return take_while(rest, [](char byte) { return byte != LINE_FEED && byte != ' '; });
}

void result_writer::put(std::string_view text)
{
    // One byte is held back for finish's NUL: with 3 bytes of room, a 5-byte text keeps its first
    // 3.
    const auto room = line_buffer.size() - 1 - used;
    const auto kept = text.substr(0, std::min(text.size(), room));
    std::ranges::copy(kept, line_buffer.begin() + static_cast<std::ptrdiff_t>(used));
    used += kept.size();
}

void result_writer::finish()
{
    line_buffer[used] = '\0';
}
