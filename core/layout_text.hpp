#pragma once

// What both record layouts build their rules from: a scratch copy of the
// piece, scans over its text that all stop at the end of that text, and a
// writer that never runs past the caller's line buffer.

#include "conversion.hpp"
#include "scan.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

// A shorter piece, its line feed counted, yields nothing.
constexpr std::size_t MINIMUM_PIECE = 5;

// Writes a result into a line buffer from its first byte. Every result of
// the layouts fits the buffer, as each layout asserts at compile time: no
// write is checked again.
class result_writer {
public:
    explicit result_writer(std::span<char, LINE_BUFFER_SIZE> line_buffer)
        : line_buffer(line_buffer)
    {
    }

    // The size of the fixed moves that put a part or a fixed text.
    static constexpr std::size_t PART_MOVE = 16;

    void put(std::string_view text)
    {
        copy_text(text, line_buffer.data() + used);
        used += text.size();
    }

    // A fixed text of at most PART_MOVE bytes, kept with NULs behind it up
    // to that size, so that it can be put in one move of that size.
    struct fixed_text {
        constexpr explicit fixed_text(std::string_view text)
            : size(text.size())
        {
            std::copy_n(text.begin(), std::min(text.size(), PART_MOVE), bytes.begin());
        }
        std::array<char, PART_MOVE> bytes{};
        std::size_t size;
    };

    // Puts `text`. A text of 1, 2, 4 or 8 bytes is one store of a constant;
    // any other, where the host's scans have vector moves, one move of
    // PART_MOVE bytes, which writes up to PART_MOVE - 1 bytes past it, as
    // put_part does.
    void put(const fixed_text& text)
    {
        if (!host_scan::HAS_VECTOR_MOVES || (std::has_single_bit(text.size) && text.size <= 8))
            copy_text({text.bytes.data(), text.size}, line_buffer.data() + used);
        else
            std::memcpy(line_buffer.data() + used, text.bytes.data(), PART_MOVE);
        used += text.size;
    }

    // Writes the bytes of `source` from `from` to `to`. Where the host's
    // scans have vector moves, in moves of a fixed size: a longer part in
    // whole moves, the last one overlapping the one before; a shorter one in
    // one move where `source` has it, which writes up to PART_MOVE - 1 bytes
    // past the part. What is put next, or the NUL, writes over them, and each
    // layout leaves room for them. Elsewhere, as on DOS, a fixed move is no
    // faster than the sized copy and costs the program's size.
    template <std::size_t N>
    void put_part(std::span<const char, N> source, std::size_t from, std::size_t to)
    {
        const std::size_t size = to - from;
        char* const out = line_buffer.data() + used;
        if constexpr (!host_scan::HAS_VECTOR_MOVES) {
            copy_text({source.data() + from, size}, out);
        } else if (size > PART_MOVE) {
            for (std::size_t at = 0; at + PART_MOVE < size; at += PART_MOVE)
                std::memcpy(out + at, source.data() + from + at, PART_MOVE);
            std::memcpy(out + size - PART_MOVE, source.data() + to - PART_MOVE, PART_MOVE);
        } else if (from + PART_MOVE <= N) {
            std::memcpy(out, source.data() + from, PART_MOVE);
        } else {
            copy_text({source.data() + from, size}, out);
        }
        used += size;
    }

    // Terminates what was written; with nothing written, the empty result.
    // Returns the result's size.
    std::size_t finish()
    {
        line_buffer[used] = '\0';
        return used;
    }

private:
    std::span<char, LINE_BUFFER_SIZE> line_buffer;
    std::size_t used = 0;
};

// The fixed text a record writes around the three parts of an entry piece.
struct record_shape {
    std::string_view before_first_word;
    std::string_view after_first_word;
    std::string_view after_second_word;
    std::string_view after_remaining_text;

    constexpr std::size_t longest_fixed_text() const
    {
        return std::max({before_first_word.size(), after_first_word.size(),
                         after_second_word.size(), after_remaining_text.size()});
    }

    // The longest record: the fixed text around every byte of a piece, as a
    // 79-byte piece of one word (the head of a longer line) gives.
    constexpr std::size_t longest_record() const
    {
        return before_first_word.size() + after_first_word.size() + after_second_word.size()
            + after_remaining_text.size() + PIECE_LIMIT - 1;
    }
};

// The longest directory field of a rule that starts `skipped` bytes after
// the marker: two quotes around a 79-byte piece less its "*".
constexpr std::size_t longest_directory_field(std::size_t skipped)
{
    return 2 + PIECE_LIMIT - 2 - skipped;
}

// Copies the piece in one copy of a fixed size, a NUL as the copy's last byte,
// and finds the parts of the copy with the host's scan; the piece's text is
// `text_size` bytes unless that is UNKNOWN_TEXT_SIZE.
inline word_boundaries copy_scanning_words(std::span<const char, PIECE_LIMIT> piece,
                                           std::span<char, PIECE_LIMIT> copy, std::size_t text_size)
{
    host_scan::copy_bytes(copy.data(), piece.data(), PIECE_LIMIT);
    copy.back() = '\0';
    return host_scan::find_word_boundaries(copy, text_size);
}

#if INDEX_SCAN_SSE2
// The AVX2 copy and scan, which find the text's end in the same pass.
[[gnu::target("avx2")]] inline word_boundaries
copy_finding_words_avx2(std::span<const char, PIECE_LIMIT> piece, std::span<char, PIECE_LIMIT> copy,
                        std::size_t)
{
    return avx2_scan::copy_finding_word_boundaries(piece, copy);
}
#endif

// Writes the record of the entry piece whose text `source` holds, with the
// parts `words` found in it, into the line buffer.
template <const record_shape& SHAPE, std::size_t N>
[[gnu::always_inline]] inline std::size_t
write_record(std::span<const char, N> source, const word_boundaries& words,
             std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    // The record, and its NUL or the line pattern's text that the run puts
    // behind it, end before the line buffer's last byte.
    static_assert(SHAPE.longest_record() + LINE_PATTERN_LIMIT < LINE_BUFFER_SIZE);
    static_assert(SHAPE.longest_record() + result_writer::PART_MOVE < LINE_BUFFER_SIZE);
    result_writer result(line_buffer);
    if (words.text_end < MINIMUM_PIECE)
        return result.finish();
    using fixed_text = result_writer::fixed_text;
    static_assert(SHAPE.longest_fixed_text() <= result_writer::PART_MOVE);
    static constexpr fixed_text BEFORE_FIRST_WORD{SHAPE.before_first_word};
    static constexpr fixed_text AFTER_FIRST_WORD{SHAPE.after_first_word};
    static constexpr fixed_text AFTER_SECOND_WORD{SHAPE.after_second_word};
    static constexpr fixed_text AFTER_REMAINING_TEXT{SHAPE.after_remaining_text};
    result.put(BEFORE_FIRST_WORD);
    result.put_part(source, 0, words.first_word_end);
    result.put(AFTER_FIRST_WORD);
    result.put_part(source, words.second_word_start, words.second_word_end);
    result.put(AFTER_SECOND_WORD);
    const bool ends_line = source[words.text_end - 1] == LINE_FEED;
    result.put_part(source, words.remaining_start,
                    std::max(words.remaining_start, words.text_end - (ends_line ? 1 : 0)));
    result.put(AFTER_REMAINING_TEXT);
    return result.finish();
}

// The entry rule with `FIND_WORDS`, which the rule's callers pick for the
// processor: one that copies the piece into the rule's scratch buffer and
// finds the parts of the copy, whose moves of a fixed size then take the
// parts from there, or, without such moves, one that finds the parts where
// the piece lies, and the parts are copied from there. Always inlined, so
// that the scan is compiled into the rule for the instructions the scan is
// built for.
template <const record_shape& SHAPE, std::size_t SCRATCH_SIZE, auto FIND_WORDS>
[[gnu::always_inline]] inline std::size_t
rewrite_entry(std::span<const char, PIECE_LIMIT> piece, std::size_t text_size,
              std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    if constexpr (std::is_invocable_v<decltype(FIND_WORDS), std::span<const char, PIECE_LIMIT>,
                                      std::size_t>) {
        return write_record<SHAPE>(piece, FIND_WORDS(piece, text_size), line_buffer);
    } else {
        static_assert(SCRATCH_SIZE >= PIECE_LIMIT);
        std::array<char, SCRATCH_SIZE> scratch;
        // One scan of the copy finds where every part begins and ends.
        const word_boundaries words = FIND_WORDS(
            piece, std::span(scratch).template first<PIECE_LIMIT>(), text_size);
        return write_record<SHAPE>(std::span<const char, SCRATCH_SIZE>(scratch), words,
                                   line_buffer);
    }
}

#if INDEX_SCAN_SSE2
// The entry rule compiled for AVX2, for the processors that have it.
template <const record_shape& SHAPE, std::size_t SCRATCH_SIZE>
[[gnu::target("avx2")]] std::size_t
rewrite_entry_avx2(std::span<const char, PIECE_LIMIT> piece, std::size_t text_size,
                   std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    return rewrite_entry<SHAPE, SCRATCH_SIZE, copy_finding_words_avx2>(piece, text_size,
                                                                       line_buffer);
}
#endif

// Rewrites the entry piece `piece` into its record in `line_buffer`: the first word
// (up to whitespace, empty when the piece starts with it), the second word,
// and the remaining text up to the line feed, between the shape's texts.
// Runs of whitespace between the parts are passed over; a part the piece
// lacks is empty. A piece of fewer than five bytes gives the empty text.
// Returns the record's size. The piece's text is `text_size` bytes unless
// that is UNKNOWN_TEXT_SIZE.
// `SCRATCH_SIZE` is the size of the rule's copy of the piece where the host
// has moves of a fixed size (without them the parts are found and copied
// where the piece lies); the shape is a constant, so that its texts are
// copied as constants.
template <const record_shape& SHAPE, std::size_t SCRATCH_SIZE>
std::size_t format_entry_record(std::span<const char, PIECE_LIMIT> piece, std::size_t text_size,
                                std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
#if INDEX_SCAN_SSE2
    if (avx2_scan::AVAILABLE)
        return rewrite_entry_avx2<SHAPE, SCRATCH_SIZE>(piece, text_size, line_buffer);
#endif
    if constexpr (host_scan::HAS_VECTOR_MOVES) {
        return rewrite_entry<SHAPE, SCRATCH_SIZE, copy_scanning_words>(piece, text_size,
                                                                       line_buffer);
    } else {
        constexpr auto find_in_place = [](std::span<const char, PIECE_LIMIT> text,
                                          std::size_t size) {
            return host_scan::find_word_boundaries(text, size);
        };
        return rewrite_entry<SHAPE, SCRATCH_SIZE, find_in_place>(piece, text_size, line_buffer);
    }
}

// Rewrites the header piece `piece` into its quoted directory field in
// `line_buffer`:
// the text that starts `SKIPPED` bytes after the first DIRECTORY_MARKER and
// ends before the next line feed or space, or the end of the text. A piece
// of fewer than five bytes or without the marker gives the empty text. The
// longest field fits the run's copy of it, as the template asserts. Returns
// the field's size. The directory's scan finds the text's end in the pass
// that finds the marker: the piece's text size is not needed.
template <std::size_t SKIPPED>
std::size_t format_directory_field(std::span<const char, PIECE_LIMIT> piece, std::size_t,
                                   std::span<char, LINE_BUFFER_SIZE> line_buffer)
{
    static_assert(longest_directory_field(SKIPPED) < DIRECTORY_FIELD_SIZE);
    static_assert(longest_directory_field(SKIPPED) + result_writer::PART_MOVE < LINE_BUFFER_SIZE);
    std::array<char, PIECE_LIMIT> scratch;
    std::memcpy(scratch.data(), piece.data(), PIECE_LIMIT);
    scratch.back() = '\0';
    const directory_bounds field = host_scan::find_directory_field(scratch, SKIPPED);
    result_writer result(line_buffer);
    if (field.text_end < MINIMUM_PIECE || !field.has_marker)
        return result.finish();
    result.put("\"");
    result.put_part(std::span<const char, PIECE_LIMIT>(scratch), field.start, field.end);
    result.put("\"");
    return result.finish();
}
