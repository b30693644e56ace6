#pragma once

// The run's loop over the pieces of the source index, as a template: the
// run of any layout instantiates it with rules called through the layout,
// and each program's layout with its own rules, which are then compiled
// into the loop.

#include "conversion.hpp"
#include "slot_pattern.hpp"
#include "text_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace conversion_loop {

constexpr char HEADER_MARK = '*';

enum class line_kind { ignored, header, entry };

// Only the first byte of a piece decides what it is. Nearly every piece is
// an entry that starts with a letter or a digit, above all three bytes that
// make a piece anything else: one comparison sorts it.
INDEX_LOOP_INLINE inline line_kind kind_of_piece(std::string_view piece)
{
    static_assert(LINE_FEED < HEADER_MARK && ' ' < HEADER_MARK);
    const auto first = static_cast<unsigned char>(piece.front());
    if (first > HEADER_MARK)
        return line_kind::entry;
    if (first == HEADER_MARK)
        return line_kind::header;
    return first == LINE_FEED || first == ' ' ? line_kind::ignored : line_kind::entry;
}

// The piece's room, wherever the reading left it: readable, with a NUL.
INDEX_LOOP_INLINE inline std::span<const char, PIECE_LIMIT> piece_bytes(const line_piece& piece)
{
    return std::span<const char, PIECE_LIMIT>(piece.bytes.data(), PIECE_LIMIT);
}

// The text a rule left in the line buffer, of the size the rule returned:
// searching for its NUL would read back what the rule has just written.
INDEX_LOOP_INLINE inline std::string_view
result_of_rule(std::span<const char, LINE_BUFFER_SIZE> line_buffer, std::size_t size)
{
    return {line_buffer.data(), size};
}

// The output line: the line pattern with the directory field in its first
// slot and a record in its second. The text before the record changes only
// with the directory field, so it is filled once for each field and kept
// right in front of the line buffer, where the rule leaves its record: the
// line is then written from where it stands, in one write.
class output_line {
public:
    // Entries before the first header with a directory get an empty field.
    explicit output_line(std::string_view line_pattern)
        : pattern(line_pattern)
    {
        // Every layout's pattern fits the limit: each layout asserts it.
        const auto tail_text = pattern.literal(2);
        std::copy_n(tail_text.begin(), std::min(tail_text.size(), tail.size()), tail.begin());
        ends_with_its_only_line_feed = tail_text.ends_with(LINE_FEED)
            && std::ranges::count(line_pattern, LINE_FEED) == 1;
        keep_directory_field({});
    }

    // The run's line buffer, right behind the text kept before the record.
    std::span<char, LINE_BUFFER_SIZE> line_buffer()
    {
        return std::span(text).last<LINE_BUFFER_SIZE>();
    }

    // Fills the text before the record: the first literal, `field` in the
    // first slot and the literal behind it, ending where the record begins.
    // Every layout's longest field fits: each layout asserts it.
    void keep_directory_field(std::string_view field)
    {
        head = HEAD_ROOM;
        put_in_front(pattern.literal(1));
        if (pattern.slots() > 0)
            put_in_front(field);
        put_in_front(pattern.literal(0));
    }

    // Writes the line whose record is the first `record_size` bytes of the
    // line buffer; the pattern's text behind the record is put behind it,
    // in one move of the limit's size: every layout leaves room for it.
    // With `RULES` whose results hold no LF, the line's only LF is the one
    // the pattern ends with, when it ends with one, and is not searched for.
    template <class SCANS, class RULES>
    INDEX_LOOP_INLINE bool write(text_stream& output, std::size_t record_size)
    {
        char* const tail_start = text.data() + HEAD_ROOM + (pattern.slots() > 1 ? record_size : 0);
        host_scan::copy_bytes(tail_start, tail.data(), tail.size());
        const std::string_view whole(text.data() + head, tail_start + pattern.literal(2).size());
        if (RULES::RESULTS_HOLD_NO_LINE_FEED && ends_with_its_only_line_feed)
            return output.write_line<SCANS>(whole);
        return write_text<SCANS>(output, whole);
    }

private:
    // A field and the pattern's literals around it.
    static constexpr std::size_t HEAD_ROOM = DIRECTORY_FIELD_SIZE + LINE_PATTERN_LIMIT;

    void put_in_front(std::string_view part)
    {
        head -= part.size();
        copy_text(part, text.data() + head);
    }

    slot_pattern pattern;
    std::array<char, LINE_PATTERN_LIMIT> tail{};  // the literal behind the record
    std::array<char, HEAD_ROOM + LINE_BUFFER_SIZE> text;
    std::size_t head = HEAD_ROOM;       // where the line's text begins
    bool ends_with_its_only_line_feed;  // the pattern's only LF is its last byte
};

// Converts every piece after the first, until the source ends, fails, or the
// output fails, with the scans `SCANS`, which are compiled into the loop:
// it is inlined into a caller compiled for their instructions. `RULES` call
// the layout's rules.
template <class SCANS, class RULES>
INDEX_LOOP_INLINE inline void convert_pieces_with(text_stream& source, text_stream& output,
                                                  const record_layout& layout)
{
    output_line line(layout.line_pattern);
    const auto line_buffer = line.line_buffer();
    // Pieces are read apart from the line buffer, where the rules write.
    std::array<char, PIECE_LIMIT> piece_buffer;
    bool header_latch = false;

    // The first piece is dropped.
    read_line_piece_in_parts(piece_buffer, source);
    while (!at_end_of_input(source) && !output.failed()) {
        const auto piece = read_line_piece_and_text_size<SCANS>(piece_buffer, source);
        if (!piece)
            break;
        switch (kind_of_piece(piece->bytes)) {
        case line_kind::ignored:
            break;
        case line_kind::header:
            if (header_latch)
                break;
            if (const auto field = result_of_rule(
                    line_buffer,
                    RULES::format_directory(layout, piece_bytes(*piece), piece->text_size,
                                            line_buffer));
                !field.empty()) {
                line.keep_directory_field(field);
                header_latch = true;
            }
            break;
        case line_kind::entry:
            header_latch = false;
            if (const auto record = result_of_rule(line_buffer,
                                                   RULES::format_entry(layout, piece_bytes(*piece),
                                                                       piece->text_size,
                                                                       line_buffer));
                !record.empty())
                line.write<SCANS, RULES>(output, record.size());
            break;
        }
    }
}

#if INDEX_SCAN_SSE2
// The run's loop compiled for AVX2, for the processors that have it.
template <class RULES>
[[gnu::target("avx2")]] void convert_pieces_avx2(text_stream& source, text_stream& output,
                                                 const record_layout& layout)
{
    convert_pieces_with<host_scan::avx2_line_scans, typename RULES::avx2>(source, output, layout);
}
#endif

// The run's loop for every processor the programs run on.
template <class RULES>
void convert_pieces_baseline(text_stream& source, text_stream& output, const record_layout& layout)
{
    convert_pieces_with<host_scan::line_scans, RULES>(source, output, layout);
}

// The loop for the processor, chosen once for the run.
template <class RULES>
void convert_pieces(text_stream& source, text_stream& output, const record_layout& layout)
{
#if INDEX_SCAN_SSE2
    if (avx2_scan::AVAILABLE)
        return convert_pieces_avx2<RULES>(source, output, layout);
#endif
    convert_pieces_baseline<RULES>(source, output, layout);
}

// The rules of the layout that the run is handed, called through it.
struct rules_of_given_layout {
    // Any layout's: a result may hold an LF, which becomes CR LF.
    static constexpr bool RESULTS_HOLD_NO_LINE_FEED = false;
    // A layout's rule rewrites the piece in the line buffer and finds the
    // text's end itself.
    static std::size_t format_directory(const record_layout& layout,
                                        std::span<const char, PIECE_LIMIT> piece, std::size_t,
                                        std::span<char, LINE_BUFFER_SIZE> line_buffer)
    {
        std::ranges::copy(piece, line_buffer.begin());
        layout.format_directory(line_buffer);
        return text_before_nul(line_buffer).size();
    }
    static std::size_t format_entry(const record_layout& layout,
                                    std::span<const char, PIECE_LIMIT> piece, std::size_t,
                                    std::span<char, LINE_BUFFER_SIZE> line_buffer)
    {
        std::ranges::copy(piece, line_buffer.begin());
        layout.format_entry(line_buffer);
        return text_before_nul(line_buffer).size();
    }
    using avx2 = rules_of_given_layout;
};

// A layout's sized rules `RULES`, constants, called by name: on x86-64 they
// are compiled into the loop with everything they call.
template <const sized_rules& RULES>
struct rules_of_layout {
    // The programs' own rules take their results from a piece, whose only
    // LF ends it, and leave that LF out: a word ends at whitespace, the
    // remaining text and the directory field before the piece's LF (the
    // layout rules' fuzzer checks it).
    static constexpr bool RESULTS_HOLD_NO_LINE_FEED = true;
    INDEX_LOOP_INLINE INDEX_LOOP_BODY static std::size_t
    format_directory(const record_layout&, std::span<const char, PIECE_LIMIT> piece,
                     std::size_t text_size, std::span<char, LINE_BUFFER_SIZE> line_buffer)
    {
        constexpr sized_layout_rule rule = RULES.format_directory;
        return rule(piece, text_size, line_buffer);
    }
    INDEX_LOOP_INLINE INDEX_LOOP_BODY static std::size_t
    format_entry(const record_layout&, std::span<const char, PIECE_LIMIT> piece,
                 std::size_t text_size, std::span<char, LINE_BUFFER_SIZE> line_buffer)
    {
        constexpr sized_layout_rule rule = RULES.format_entry;
        return rule(piece, text_size, line_buffer);
    }
#if INDEX_SCAN_SSE2
    // The same for the loop compiled for AVX2: the rules' AVX2 code too.
    struct avx2 {
        static constexpr bool RESULTS_HOLD_NO_LINE_FEED = true;
        [[gnu::target("avx2")]] INDEX_LOOP_BODY static std::size_t
        format_directory(const record_layout&, std::span<const char, PIECE_LIMIT> piece,
                         std::size_t text_size, std::span<char, LINE_BUFFER_SIZE> line_buffer)
        {
            constexpr sized_layout_rule rule = RULES.format_directory;
            return rule(piece, text_size, line_buffer);
        }
        [[gnu::target("avx2")]] INDEX_LOOP_BODY static std::size_t
        format_entry(const record_layout&, std::span<const char, PIECE_LIMIT> piece,
                     std::size_t text_size, std::span<char, LINE_BUFFER_SIZE> line_buffer)
        {
            constexpr sized_layout_rule rule = RULES.format_entry;
            // Only a processor with AVX2 runs this loop: the rule's own
            // choice of its code is known.
            if (!avx2_scan::AVAILABLE)
                __builtin_unreachable();
            return rule(piece, text_size, line_buffer);
        }
    };
#endif
};

}  // namespace conversion_loop

template <const record_layout& LAYOUT, const sized_rules& RULES>
exit_status run_conversion(std::span<char* const> arguments)
{
    return run_conversion_with(
        arguments, LAYOUT,
        conversion_loop::convert_pieces<conversion_loop::rules_of_layout<RULES>>);
}
