#pragma once

// The bytes that DOS text and the index give a meaning to, and the size of
// a line piece: what the text layer, the layouts and the scans share.

#include <array>
#include <cstddef>
#include <string_view>

// Size of every stream buffer, and of every load read from or written to a
// channel, in bytes of text.
constexpr std::size_t STREAM_BUFFER_SIZE = 512;

// Room a line piece takes in its caller's buffer: 79 bytes and a NUL.
constexpr std::size_t PIECE_LIMIT = 80;

// Found byte for byte, first occurrence, in header pieces.
constexpr std::string_view DIRECTORY_MARKER = "win3";

// The size of a piece's text (its bytes before its first NUL) where its
// reader does not know it: whoever needs it finds the NUL.
constexpr std::size_t UNKNOWN_TEXT_SIZE = ~std::size_t{0};

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_TEXT = '\x1a';

// The whitespace of the index as a table of the 256 byte values: every byte
// of every entry is tested, so the test is one lookup.
inline constexpr auto INDEX_SPACE_TABLE = [] {
    std::array<bool, 256> members{};
    for (const unsigned char member : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20})
        members[member] = true;
    return members;
}();

// True for the whitespace of the index: the bytes 0x09 to 0x0D and 0x20.
constexpr bool is_index_space(char byte)
{
    return INDEX_SPACE_TABLE[static_cast<unsigned char>(byte)];
}
