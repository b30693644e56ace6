#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends `field` to `row` as a field of PostgreSQL's COPY text format: a
// backslash, and the bytes that would end a field or a row (tab, LF, CR),
// are written as escapes, so that every byte reads back as it was.
void append_copy_field(std::string& row, std::string_view field);

// The number of characters (code points) in valid UTF-8 `text`, as a
// varchar(n) counts them.
std::size_t count_characters(std::string_view text);
