// The scans of the line path: every scan the build has (the portable ones,
// on x86-64 the sixteen-byte ones, and the thirty-two-byte ones where the
// processor has AVX2, on 32-bit x86 the 386's) on the same rows, each
// special byte at each position of a 16- and a 32-byte block and of a whole
// piece. On 32-bit x86 also the DOS build's string functions, which that
// build calls in place of the C library's.

#include "conversion.hpp"
#include "scan.hpp"
#include "text_bytes.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

using test_support::escaped;

namespace {

struct scan_path {
    const char* name;
    bool available;
    std::size_t (*copy_line_piece)(std::string_view unread, std::span<char, PIECE_LIMIT> piece);
    word_boundaries (*copy_finding_word_boundaries)(std::span<const char, PIECE_LIMIT> piece,
                                                    std::span<char, PIECE_LIMIT> copy);
    std::size_t (*find_end_of_text)(std::string_view load);
    std::size_t (*copy_to_first_line_feed)(std::string_view text, char* out);
    directory_bounds (*find_directory_field)(std::span<const char, PIECE_LIMIT> copy,
                                             std::size_t skipped);
    // The bytes for which copy_line_piece leaves a piece to the general path
    // besides a stray CR or LF.
    std::string_view left_to_reading;
};

// The copy and the word scan of a path that scans the copy once it is made,
// given the text's size, when the scan takes it, as the reading knows it or
// as unknown.
enum class text_size { unknown, known };
template <auto FIND, text_size SIZE = text_size::unknown>
word_boundaries copy_then_find(std::span<const char, PIECE_LIMIT> piece,
                               std::span<char, PIECE_LIMIT> copy)
{
    std::ranges::copy(piece, copy.begin());
    copy.back() = '\0';
    if constexpr (SIZE == text_size::known)
        return FIND(copy, std::strlen(copy.data()));
    else if constexpr (std::is_invocable_v<decltype(FIND), std::span<char, PIECE_LIMIT>,
                                           std::size_t>)
        return FIND(copy, UNKNOWN_TEXT_SIZE);
    else
        return FIND(copy);
}

#if INDEX_SCAN_I386
// The 386's scan, which takes a line where it lies, and the copy that the
// stream makes of a piece it takes; the bytes a load ends a line with, which
// it tells apart, are no piece for it either.
std::size_t find_then_copy(std::string_view unread, std::span<char, PIECE_LIMIT> piece)
{
    const std::size_t taken = i386_scan::find_line_end(unread);
    if (taken == i386_scan::LINE_GOES_ON)
        return 0;
    if (taken != 0)
        std::copy_n(unread.data(), PIECE_LIMIT, piece.begin());
    return taken;
}
#endif

// The 386's reading leaves a piece with either to the general path.
[[maybe_unused]] constexpr std::string_view CTRL_Z_AND_NUL{"\x1a\0", 2};

// Each path of the build; AVX2 only where the processor has it.
const scan_path SCAN_PATHS[] = {
    {"portable",
     true,
     portable_scan::copy_line_piece,
     copy_then_find<portable_scan::find_word_boundaries>,
     portable_scan::find_end_of_text,
     portable_scan::copy_to_first_line_feed,
     portable_scan::find_directory_field,
     {}},
#if INDEX_SCAN_SSE2
    {"sse2",
     true,
     sse2_scan::copy_line_piece,
     copy_then_find<sse2_scan::find_word_boundaries>,
     portable_scan::find_end_of_text,
     sse2_scan::copy_to_first_line_feed,
     sse2_scan::find_directory_field,
     {}},
    {"avx2",
     avx2_scan::AVAILABLE,
     avx2_scan::copy_line_piece,
     avx2_scan::copy_finding_word_boundaries,
     avx2_scan::find_end_of_text,
     avx2_scan::copy_to_first_line_feed,
     sse2_scan::find_directory_field,
     {}},
#endif
#if INDEX_SCAN_I386
    {"i386", true, find_then_copy,
     copy_then_find<i386_scan::find_word_boundaries, text_size::known>, i386_scan::find_end_of_text,
     i386_scan::copy_to_first_line_feed, i386_scan::find_directory_field, CTRL_Z_AND_NUL},
    {"i386, text size unknown", true, find_then_copy,
     copy_then_find<i386_scan::find_word_boundaries>, i386_scan::find_end_of_text,
     i386_scan::copy_to_first_line_feed, i386_scan::find_directory_field, CTRL_Z_AND_NUL},
#endif
};

// The bytes each row puts in place of one byte of its text: the line ends,
// the other whitespace, the bytes that end a piece's text or the input, and
// the neighbours of the whitespace class.
constexpr std::string_view SPECIAL_BYTES{"\r\n\0\x1a\t\v\f \x08\x0e\x1f!\x7f\x80\xff", 15};

bool is_line_end(char byte)
{
    return byte == CARRIAGE_RETURN || byte == LINE_FEED;
}

// The reading buffer: `unread` at its front, and behind it other bytes that
// the scan may load but must not take as text. A piece the scan takes is
// copied, at least the bytes it keeps: a line's text before its CR LF, or a
// whole head.
std::size_t line_end_of(const scan_path& path, std::string_view unread)
{
    std::string buffer(unread);
    buffer += std::string(2 * PIECE_LIMIT, '\n');
    std::array<char, PIECE_LIMIT> piece;
    piece.fill('#');
    const auto taken = path.copy_line_piece(std::string_view(buffer).substr(0, unread.size()),
                                            piece);
    const std::size_t kept = taken > 0 && buffer[taken - 1] == LINE_FEED ? taken - 2 : taken;
    const std::string_view copied(piece.data(), kept);
    EXPECT_EQ(copied, buffer.substr(0, kept)) << path.name << ", " << escaped(unread);
    return taken;
}

// A whole line of `size` bytes with its CR LF, with `byte` put at `position`.
std::string line_with(std::size_t size, std::size_t position, char byte)
{
    std::string line = std::string(size - 2, 'a') + "\r\n";
    line[position] = byte;
    return line + "next\r\n";
}

// What the path's scan gives for line_with(size, position, byte): the line
// is whole while its text holds no CR or LF, nor a byte the path leaves to
// the general path, and it still ends with CR LF.
std::size_t whole_size_of(const scan_path& path, std::size_t size, std::size_t position, char byte)
{
    if (position < size - 2)
        return is_line_end(byte) || path.left_to_reading.find(byte) != std::string_view::npos
            ? 0
            : size;
    return byte == (position == size - 2 ? CARRIAGE_RETURN : LINE_FEED) ? size : 0;
}

// Lines whose CR LF ends a block, straddles two, or starts one.
TEST(copy_line_piece, takes_a_whole_line_only_without_a_stray_line_end_byte)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const std::size_t size : {16u, 17u, 18u, 32u, 33u, 34u, 79u}) {
            for (std::size_t position = 0; position < size; ++position) {
                for (const char byte : SPECIAL_BYTES) {
                    const auto line = line_with(size, position, byte);
                    EXPECT_EQ(line_end_of(path, line), whole_size_of(path, size, position, byte))
                        << path.name << ", " << escaped(line);
                }
            }
        }
    }
}

// Every byte value, also those that share their low bits with CR or LF, at
// the edges of each block of every path.
TEST(copy_line_piece, tells_a_line_end_from_every_other_byte)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const std::size_t position : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 76u}) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                const auto line = line_with(79, position, static_cast<char>(byte));
                EXPECT_EQ(line_end_of(path, line),
                          whole_size_of(path, 79, position, static_cast<char>(byte)))
                    << path.name << ", " << escaped(line);
            }
        }
    }
}

TEST(copy_line_piece, stays_within_a_piece_and_the_bytes_read)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        // The LF must be among the first 79 bytes.
        EXPECT_EQ(line_end_of(path, std::string(77, 'a') + "\r\n"), 79u) << path.name;
        EXPECT_EQ(line_end_of(path, std::string(78, 'a') + "\r\nb\r\n"), 0u) << path.name;
        EXPECT_EQ(line_end_of(path, ""), 0u) << path.name;
        // The head of a longer line: its first 79 bytes, when they hold no
        // CR or LF and the load holds all of them.
        EXPECT_EQ(line_end_of(path, std::string(79, 'a') + "\r\n"), 79u) << path.name;
        EXPECT_EQ(line_end_of(path, std::string(79, 'a') + "b\r\n"), 79u) << path.name;
        EXPECT_EQ(line_end_of(path, std::string(79, 'a')), 79u) << path.name;
        EXPECT_EQ(line_end_of(path, std::string(78, 'a')), 0u) << path.name;
        for (const std::size_t position : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 78u}) {
            for (const char byte : {CARRIAGE_RETURN, LINE_FEED, END_OF_TEXT, '\0'}) {
                std::string head(100, 'a');
                head[position] = byte;
                const bool taken = !is_line_end(byte)
                    && path.left_to_reading.find(byte) == std::string_view::npos;
                EXPECT_EQ(line_end_of(path, head), taken ? 79u : 0u)
                    << path.name << ", " << escaped(head);
            }
        }
        // A load that ends inside the line, behind any of its bytes.
        for (const std::size_t size : {16u, 32u, 79u}) {
            const auto line = std::string(size - 2, 'a') + "\r\n";
            for (std::size_t read = 0; read < size; ++read) {
                EXPECT_EQ(line_end_of(path, line.substr(0, read)), 0u)
                    << path.name << ", " << read << " of " << escaped(line);
            }
        }
    }
}

struct boundaries_case {
    std::string text;
    word_boundaries expected;
};

// The piece as a reading leaves it in a line buffer: its text, its NUL, and
// behind them whitespace and words that are no part of it, up to its last
// byte, which the copy must make a NUL. The copy holds every byte of the
// piece.
word_boundaries boundaries_of(const scan_path& path, const std::string& text)
{
    std::array<char, PIECE_LIMIT> piece;
    for (std::size_t at = 0; at < piece.size(); ++at)
        piece[at] = at % 3 == 0 ? ' ' : 'x';
    text.copy(piece.data(), text.size());
    if (text.size() < PIECE_LIMIT - 1)
        piece[text.size()] = '\0';
    std::array<char, PIECE_LIMIT> copy;
    copy.fill('#');
    const auto words = path.copy_finding_word_boundaries(piece, copy);
    auto expected = piece;
    expected.back() = '\0';
    EXPECT_EQ(std::string_view(copy.data(), copy.size()),
              std::string_view(expected.data(), expected.size()))
        << path.name << ", " << escaped(text);
    return words;
}

std::string shown(const word_boundaries& words)
{
    return std::to_string(words.text_end) + " " + std::to_string(words.first_word_end) + " "
        + std::to_string(words.second_word_start) + " " + std::to_string(words.second_word_end)
        + " " + std::to_string(words.remaining_start);
}

void expect_boundaries(const scan_path& path, const boundaries_case& row)
{
    EXPECT_EQ(shown(boundaries_of(path, row.text)), shown(row.expected))
        << path.name << ", " << escaped(row.text);
}

// A word of `size` bytes with `byte` put at `position`, and its boundaries:
// whitespace splits it in two words, a NUL ends its text, any other byte is
// part of the word.
boundaries_case word_with(std::size_t size, std::size_t position, char byte)
{
    std::string text(size, 'w');
    text[position] = byte;
    if (byte == '\0')
        return {text, {position, position, position, position, position}};
    if (is_index_space(byte))
        return {text, {size, position, position + 1, size, size}};
    return {text, {size, size, size, size, size}};
}

TEST(find_word_boundaries, ends_a_word_at_whitespace_and_the_text_at_a_nul)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const std::size_t size : {16u, 32u, 79u}) {
            for (std::size_t position = 0; position < size; ++position) {
                for (const char byte : SPECIAL_BYTES)
                    expect_boundaries(path, word_with(size, position, byte));
            }
        }
    }
}

// Every byte value, also those that share their low bits with whitespace,
// at the edges of each block of every path.
TEST(find_word_boundaries, tells_whitespace_from_every_other_byte)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const std::size_t position : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 78u}) {
            for (unsigned byte = 0; byte < 256; ++byte)
                expect_boundaries(path, word_with(79, position, static_cast<char>(byte)));
        }
    }
}

TEST(find_word_boundaries, passes_over_runs_of_whitespace_across_blocks)
{
    const boundaries_case cases[] = {
        {"FOO.ZIP  920101  Some text\n", {27, 7, 9, 15, 17}},
        {"\tA B\n", {5, 0, 1, 2, 3}},
        {"A\n", {2, 1, 2, 2, 2}},
        {"", {0, 0, 0, 0, 0}},
        {std::string(15, 'a') + " \t" + std::string(29, 'b') + "\t\t\t c\n", {52, 15, 17, 46, 50}},
        {std::string(60, 'a') + std::string(10, ' ') + "bbbbb\n", {76, 60, 70, 75, 76}},
        {std::string(63, 'a') + " " + std::string(14, 'b') + "\n", {79, 63, 64, 78, 79}},
        {std::string(5, 'a') + std::string(70, ' ') + "bb\n", {78, 5, 75, 77, 78}},
        {"a\v\fb\r \x1a"
         "c d",
         {10, 1, 3, 4, 6}},
        // A '!' (the byte above the class) behind whitespace or a control
        // byte, where a group's test borrows from the byte before it.
        {"a !b !c\n", {8, 1, 2, 4, 5}},
        {"a\x1f!b c\n", {7, 4, 5, 6, 7}},
    };
    for (const auto& path : SCAN_PATHS) {
        if (path.available) {
            for (const auto& row : cases)
                expect_boundaries(path, row);
        }
    }
}

TEST(find_end_of_text, finds_the_first_ctrl_z_of_a_load_at_each_position)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const std::size_t size : {0u, 1u, 31u, 32u, 33u, 127u, 128u, 129u, 200u, 512u}) {
            const std::string text(size, '\x19');
            EXPECT_EQ(path.find_end_of_text(text), size) << path.name << ", " << size;
            for (std::size_t position = 0; position < size; ++position) {
                std::string load = text;
                load[position] = END_OF_TEXT;
                if (position + 1 < size)
                    load[size - 1] = END_OF_TEXT;
                EXPECT_EQ(path.find_end_of_text(load), position)
                    << path.name << ", " << position << " of " << size;
            }
        }
    }
}

#if INDEX_SCAN_I386
// The bytes that a load ends inside a line with are told from any other
// piece the scan does not take: when they are fewer than a piece's and hold
// no byte that the general path must see, at each position.
TEST(copy_line_piece, tells_the_bytes_a_load_ends_a_line_with)
{
    for (std::size_t size = 0; size < PIECE_LIMIT - 1; ++size) {
        const std::string text(size, 'a');
        std::string buffer = text + std::string(PIECE_LIMIT, '\n');
        EXPECT_EQ(i386_scan::find_line_end(std::string_view(buffer).substr(0, size)),
                  i386_scan::LINE_GOES_ON)
            << size;
        for (std::size_t position = 0; position < size; ++position) {
            for (const char byte : std::string_view("\r\n\x1a\0\t\x1f", 6)) {
                buffer = text + std::string(PIECE_LIMIT, '\n');
                buffer[position] = byte;
                const bool goes_on = byte == '\t' || byte == '\x1f';
                EXPECT_EQ(i386_scan::find_line_end(std::string_view(buffer).substr(0, size)),
                          goes_on ? i386_scan::LINE_GOES_ON : 0)
                    << size << ", " << escaped(buffer.substr(0, size));
            }
        }
    }
    EXPECT_EQ(i386_scan::find_line_end(std::string(PIECE_LIMIT - 1, 'a')), PIECE_LIMIT - 1);
}
#endif

// The special bytes but `excluded`, one after another from `from`, as the
// text around the byte a row looks for.
std::string special_bytes_but(char excluded, std::size_t size, std::size_t from)
{
    std::string others(SPECIAL_BYTES);
    std::erase(others, excluded);
    std::string text(size, ' ');
    for (std::size_t at = 0; at < size; ++at)
        text[at] = others[(from + at) % others.size()];
    return text;
}

// Copies behind a stretch of buffer that must stay as it is; the copy's
// first LF is found at each position of each 16- and 32-byte block.
TEST(copy_to_first_line_feed, copies_exactly_the_text_and_finds_its_first_line_feed)
{
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (std::size_t size = 0; size <= 100; ++size) {
            for (std::size_t position = 0; position <= size; ++position) {
                std::string text = special_bytes_but(LINE_FEED, size, position);
                if (position < size)
                    text[position] = LINE_FEED;
                if (position + 2 < size)
                    text[size - 1] = LINE_FEED;
                std::string out(size + 40, '#');
                const auto found = path.copy_to_first_line_feed(text, out.data() + 8);
                EXPECT_EQ(found, position) << path.name << ", " << escaped(text);
                EXPECT_EQ(out, std::string(8, '#') + text + std::string(32, '#'))
                    << path.name << ", " << escaped(text);
            }
        }
    }
}

// A header piece's copy: `text`, cut at 79 bytes, and NULs behind it.
std::array<char, PIECE_LIMIT> header_copy(std::string_view text)
{
    std::array<char, PIECE_LIMIT> copy{};
    text.substr(0, PIECE_LIMIT - 1).copy(copy.data(), PIECE_LIMIT - 1);
    return copy;
}

// The field as the rule takes it, or "none" when the text has no marker.
std::string field_of(const scan_path& path, std::string_view text, std::size_t skipped)
{
    const auto copy = header_copy(text);
    const auto bounds = path.find_directory_field(copy, skipped);
    EXPECT_EQ(bounds.text_end, std::string_view(copy.data()).size())
        << path.name << ", " << escaped(text);
    if (!bounds.has_marker)
        return "none";
    EXPECT_LE(bounds.start, bounds.end) << path.name << ", " << escaped(text);
    return std::string(copy.data() + bounds.start, copy.data() + bounds.end);
}

TEST(find_directory_field, takes_the_field_behind_the_first_whole_marker_up_to_a_space)
{
    struct directory_case {
        std::string text;
        std::size_t skipped;
        std::string_view field;
    };
    using namespace std::string_view_literals;
    const directory_case cases[] = {
        {"*** win3/sound  -  screen ***\n", 5, "sound"},
        {"*** win3/sound  -  screen ***\n", 0, "win3/sound"},
        {"*** Miscellaneous ***\n", 5, "none"},
        // Ends at the LF, at the text's end, and at a space, not a tab.
        {"*win3/games\n", 5, "games"},
        {"*win3/games", 5, "games"},
        {"*win3/a\tb c\n", 5, "a\tb"},
        // The marker ends the text, or the text ends right behind it.
        {"*win3", 5, ""},
        {"*win3\n", 5, ""},
        {"*win3\n", 0, "win3"},
        {"*win3/\n", 5, ""},
        // Only a whole marker counts, and only the first.
        {"*win win3/a win3/b\n", 5, "a"},
        {"*wiN3 win3/c\n", 5, "c"},
        {std::string("*w\0in3/a\n"sv), 5, "none"},
        {std::string("*wi\0win3/a\n"sv), 5, "none"},
        // The marker at the last place a 79-byte text has for it, and one
        // byte later, where the NUL cuts it.
        {std::string(75, '*') + "win3", 5, ""},
        {std::string(75, '*') + "win3", 0, "win3"},
        {std::string(76, '*') + "win3", 0, "none"},
    };
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (const auto& row : cases) {
            EXPECT_EQ(field_of(path, row.text, row.skipped), row.field)
                << path.name << ", " << escaped(row.text) << ", " << row.skipped;
        }
    }
}

// The marker at each place of a whole piece's text, and a space, an LF, a
// NUL or another marker's first byte at each position around it.
TEST(find_directory_field, gives_what_the_portable_scan_gives_at_each_position)
{
    constexpr std::string_view STOPS{" \n\0w", 4};
    for (const auto& path : SCAN_PATHS) {
        if (!path.available)
            continue;
        for (std::size_t marker = 0; marker + DIRECTORY_MARKER.size() < PIECE_LIMIT; ++marker) {
            std::string text(PIECE_LIMIT - 1, 'a');
            text.replace(marker, DIRECTORY_MARKER.size(), DIRECTORY_MARKER);
            for (std::size_t position = 0; position < text.size(); ++position) {
                for (const char stop : STOPS) {
                    std::string changed = text;
                    changed[position] = stop;
                    for (const std::size_t skipped : {0u, 5u}) {
                        const auto copy = header_copy(changed);
                        const auto found = path.find_directory_field(copy, skipped);
                        const auto expected = portable_scan::find_directory_field(copy, skipped);
                        EXPECT_TRUE(
                            found.text_end == expected.text_end
                            && found.has_marker == expected.has_marker
                            && (!found.has_marker
                                || (found.start == expected.start && found.end == expected.end)))
                            << path.name << ", " << escaped(changed) << ", " << skipped;
                    }
                }
            }
        }
    }
}

#if INDEX_SCAN_I386
// The string functions are called through these, so that the compiler
// cannot put its own code in place of a call with a known size.
void* (*const volatile copy_function)(void*, const void*, std::size_t) = std::memcpy;
void* (*const volatile move_function)(void*, const void*, std::size_t) = std::memmove;
void* (*const volatile fill_function)(void*, int, std::size_t) = std::memset;
int (*const volatile compare_function)(const void*, const void*, std::size_t) = std::memcmp;
const void* (*const volatile find_function)(const void*, int, std::size_t) = std::memchr;
std::size_t (*const volatile length_function)(const char*) = std::strlen;

// Every byte value but `excluded`, from `from` on, as the text around the
// byte a row looks for: the values that share bits with it too.
std::string every_byte_but(unsigned char excluded, std::size_t size, std::size_t from)
{
    std::string text(size, ' ');
    for (std::size_t at = 0; at < size; ++at) {
        const auto byte = static_cast<unsigned char>((from + at) % 255);
        text[at] = static_cast<char>(byte < excluded ? byte : byte + 1);
    }
    return text;
}

// Each byte value, the sign bit's too, at each position of texts of every
// size up to 40, with another one behind it; not found when it is only past
// the count.
TEST(string_functions, find_the_first_byte_of_a_value_at_each_position)
{
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<char>(value);
        for (std::size_t size = 0; size <= 40; ++size) {
            for (std::size_t position = 0; position <= size; ++position) {
                std::string text = every_byte_but(static_cast<unsigned char>(value), size + 1,
                                                  value + position);
                text[position] = byte;
                if (position + 2 < size)
                    text[size - 1] = byte;
                const auto* const found = static_cast<const char*>(
                    find_function(text.data(), static_cast<int>(value), size));
                EXPECT_EQ(found == nullptr ? size : static_cast<std::size_t>(found - text.data()),
                          position)
                    << value << ", " << escaped(text.substr(0, size));
            }
        }
    }
}

TEST(string_functions, measure_a_text_up_to_its_first_nul_at_each_position)
{
    for (std::size_t position = 0; position <= 300; ++position) {
        std::string text = every_byte_but(0, position + 2, position);
        text[position] = '\0';
        EXPECT_EQ(length_function(text.data()), position) << position;
    }
}

// The bytes around the copy stay as they were: copies of every size up to
// 40 to and from each offset of a four-byte word.
TEST(string_functions, copy_and_fill_exactly_the_bytes_asked_for)
{
    const std::string source = every_byte_but(0, 48, 0);
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t to = 0; to < 4; ++to) {
            for (std::size_t from = 0; from < 4; ++from) {
                std::string out(48, '#');
                copy_function(out.data() + to, source.data() + from, size);
                EXPECT_EQ(out,
                          std::string(to, '#') + source.substr(from, size)
                              + std::string(48 - to - size, '#'))
                    << size << " from " << from << " to " << to;
            }
            for (const unsigned value : {0x00u, 0x20u, 0x7fu, 0x80u, 0xffu}) {
                std::string out(48, '#');
                fill_function(out.data() + to, static_cast<int>(value), size);
                EXPECT_EQ(out,
                          std::string(to, '#') + std::string(size, static_cast<char>(value))
                              + std::string(48 - to - size, '#'))
                    << size << " of " << value << " at " << to;
            }
        }
    }
}

// Overlapping moves both ways, by every distance up to a word and a half.
TEST(string_functions, move_overlapping_bytes_either_way)
{
    const std::string text = every_byte_but(0, 64, 0);
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t from = 8; from <= 14; ++from) {
            for (std::size_t to = 8; to <= 14; ++to) {
                std::string moved = text;
                move_function(moved.data() + to, moved.data() + from, size);
                std::string expected = text;
                expected.replace(to, size, text.substr(from, size));
                EXPECT_EQ(moved, expected) << size << " from " << from << " to " << to;
            }
        }
    }
}

// A difference at each position, either way round, by bytes that differ in
// their sign bit too; equal texts of every size compare equal.
TEST(string_functions, compare_by_the_first_difference_as_unsigned_bytes)
{
    const std::string text = every_byte_but(0, 40, 0);
    for (std::size_t size = 0; size <= 40; ++size) {
        EXPECT_EQ(compare_function(text.data(), std::string(text).data(), size), 0) << size;
        for (std::size_t position = 0; position < size; ++position) {
            for (const auto& [low, high] :
                 {std::pair{'\x00', '\x01'}, std::pair{'\x7f', '\x80'}, std::pair{'a', '\xff'}}) {
                std::string left = text;
                std::string right = text;
                left[position] = low;
                right[position] = high;
                // A later difference the other way round must not count.
                if (position + 1 < size) {
                    left[size - 1] = high;
                    right[size - 1] = low;
                }
                EXPECT_LT(compare_function(left.data(), right.data(), size), 0)
                    << size << ", " << position;
                EXPECT_GT(compare_function(right.data(), left.data(), size), 0)
                    << size << ", " << position;
            }
        }
    }
}
#endif

}  // namespace
