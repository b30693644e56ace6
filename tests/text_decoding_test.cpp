/*
 * Tests the way from a --code-page argument to decoded text: parse_code_page reads the argument,
 * text_decoder::open makes a decoder or gives a reason, and decode turns one line into UTF-8 or
 * refuses it. Tables hold most of the cases, and a loop walks each one with SCOPED_TRACE naming
 * the row, so that a failure tells which row it was. In the tables of code pages and decodings an
 * empty optional means that the input must be refused. The validity check and the byte order mark
 * are also tested directly.
 */
#include "text_decoding.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

using test_support::escaped;
using namespace std::string_view_literals;

namespace {

// An argument of --code-page and the iconv name it must give, or none.
struct code_page_case {
    std::string_view argument;
    std::optional<std::string_view> iconv_name;
    // False by default, so that just the UTF-8 rows have to state it.
    bool is_utf8 = false;
};

// A number gets CP put before it, and the UTF-8 spellings differ in case and in the hyphen. The
// refused rows stand close to good ones: a sign, a blank on either side, a letter among the
// digits, an underscore for the hyphen, a name cut short.
constexpr std::array CODE_PAGE_CASES = {
    code_page_case{"437", "CP437"},         code_page_case{"850", "CP850"},
    code_page_case{"932", "CP932"},         code_page_case{"1252", "CP1252"},
    code_page_case{"UTF-8", "UTF-8", true}, code_page_case{"utf-8", "UTF-8", true},
    code_page_case{"UTF8", "UTF-8", true},  code_page_case{"utf8", "UTF-8", true},
    code_page_case{"Utf-8", "UTF-8", true}, code_page_case{"uTf8", "UTF-8", true},
    code_page_case{"", std::nullopt},       code_page_case{"cp437", std::nullopt},
    code_page_case{"-437", std::nullopt},   code_page_case{"+437", std::nullopt},
    code_page_case{" 437", std::nullopt},   code_page_case{"437 ", std::nullopt},
    code_page_case{"4x7", std::nullopt},    code_page_case{"UTF_8", std::nullopt},
    code_page_case{"UTF-8 ", std::nullopt}, code_page_case{"UTF-16", std::nullopt},
    code_page_case{"utf", std::nullopt},
};

TEST(text_decoding, reads_a_code_page_number_or_utf8_in_any_case)
{
    for (const auto& row : CODE_PAGE_CASES) {
        SCOPED_TRACE(escaped(row.argument));
        const auto page = parse_code_page(row.argument);
        // An assertion, because the lines below dereference both optionals and need them to agree.
        ASSERT_EQ(page.has_value(), row.iconv_name.has_value());
        if (!page)
            continue;
        EXPECT_EQ(page->iconv_name, *row.iconv_name);
        EXPECT_EQ(page->is_utf8, row.is_utf8);
    }
}

// These arguments are numbers, so parsing accepts them and the refusal comes only from opening.
// "0437" shows that the digits are kept as written: reduced to 437 it would open, and the reason
// must name it with its zero.
TEST(text_decoding, refuses_a_code_page_that_iconv_does_not_know)
{
    for (const std::string_view number : {"9999", "0", "0437"}) {
        std::string reason;
        EXPECT_FALSE(text_decoder::open(*parse_code_page(number), reason));
        EXPECT_EQ(reason, "unknown code page: " + std::string(number));
    }
}

struct utf8_case {
    std::string_view what;
    // A view, so that a text may contain a NUL; such a row needs the sv suffix, as a plain literal
    // would end at the NUL.
    std::string_view text;
    bool valid;
};

// The rows stand on both sides of each limit. E0 A0 80 is U+0800, the first that needs three
// bytes, while E0 9F BF would be U+07FF, which fits in two and is overlong. ED 9F BF is U+D7FF,
// and ED A0 80 would be the surrogate U+D800. F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be
// one past it. C0 AF is a slash, 2F, spread over two bytes.
constexpr std::array UTF8_CASES = {
    utf8_case{"nothing", "", true},
    utf8_case{"ASCII, a NUL and DEL", "plain\0\x7f"sv, true},
    utf8_case{"two bytes, the lowest", "\xc2\x80", true},
    utf8_case{"two bytes, the highest", "\xdf\xbf", true},
    utf8_case{"three bytes, the lowest", "\xe0\xa0\x80", true},
    utf8_case{"below the surrogates", "\xed\x9f\xbf", true},
    utf8_case{"above the surrogates", "\xee\x80\x80", true},
    utf8_case{"U+FFFF", "\xef\xbf\xbf", true},
    utf8_case{"four bytes, the lowest", "\xf0\x90\x80\x80", true},
    utf8_case{"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
    utf8_case{"text around a sequence", "Caf\xc3\xa9 5 \xe2\x82\xac \xf0\x9f\x98\x80!", true},
    utf8_case{"a lone continuation byte", "\x80", false},
    utf8_case{"a continuation byte after ASCII", "a\xbf", false},
    utf8_case{"a two-byte overlong slash", "\xc0\xaf", false},
    utf8_case{"a two-byte overlong, C1", "\xc1\xbf", false},
    utf8_case{"a three-byte overlong slash", "\xe0\x80\xaf", false},
    utf8_case{"the highest three-byte overlong", "\xe0\x9f\xbf", false},
    utf8_case{"a four-byte overlong", "\xf0\x80\x80\xaf", false},
    utf8_case{"the highest four-byte overlong", "\xf0\x8f\xbf\xbf", false},
    utf8_case{"the first surrogate", "\xed\xa0\x80", false},
    utf8_case{"the last surrogate", "\xed\xbf\xbf", false},
    utf8_case{"above U+10FFFF", "\xf4\x90\x80\x80", false},
    utf8_case{"a lead byte past F4", "\xf5\x80\x80\x80", false},
    utf8_case{"FE", "\xfe", false},
    utf8_case{"FF", "\xff", false},
    utf8_case{"two bytes cut short", "\xc3", false},
    utf8_case{"three bytes cut short", "\xe2\x82", false},
    utf8_case{"four bytes cut short", "\xf0\x9f\x98", false},
    utf8_case{"a sequence cut short before a quote", "\xe2\x82\"\r\n", false},
    utf8_case{"a second byte that continues nothing", "\xc3\x41", false},
    utf8_case{"a third byte that continues nothing", "\xe2\x82\x41", false},
    utf8_case{"a fourth byte that continues nothing", "\xf0\x9f\x98\x41", false},
    utf8_case{"a fault behind good text", "Caf\xc3\xa9 \xed\xa0\x80", false},
};

TEST(text_decoding, takes_only_valid_utf8_and_passes_it_as_it_is)
{
    std::string reason;
    // One decoder serves all rows, so a refused text must not spoil the one after it.
    auto decoder = text_decoder::open(*parse_code_page("UTF-8"), reason);
    ASSERT_TRUE(decoder) << reason;
    for (const auto& row : UTF8_CASES) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(is_valid_utf8(row.text), row.valid) << escaped(row.text);
        // Filled beforehand, so that a decoder that appends to the string instead of replacing it
        // fails the comparison.
        std::string utf8 = "left over";
        EXPECT_EQ(decoder->decode(row.text, utf8), row.valid);
        // After a refusal the content of `utf8` is left open and not compared.
        if (row.valid) {
            EXPECT_EQ(utf8, row.text);
        }
    }
    // A sequence cut short by the end of the text, whatever stands behind it.
    constexpr std::string_view WHOLE = "\xf0\x9f\x98\x80\xe2\x82\xac";
    // WHOLE is a four-byte character and a three-byte one, so the sizes 4 and 7 end between
    // characters and are left out. Size 5 leaves a lone E2, yet the bytes that would complete it
    // still follow in memory: a check that read past the view's end would accept it.
    for (const std::size_t size : {1, 2, 3, 5, 6})
        EXPECT_FALSE(is_valid_utf8(WHOLE.substr(0, size))) << size;
}

// Bytes of a code page and their UTF-8, or none for bytes that must be refused.
struct decoding_case {
    std::string_view what;
    std::string_view code_page;
    std::string_view bytes;
    // "" is a result of its own, the decoding of an empty line, and differs from no value, which
    // means refusal.
    std::optional<std::string_view> utf8;
};

// The same bytes stand under several code pages to show that the right table is used: 9B is ¢ in
// 437 but ø in 850. In 932 the second byte of 95 5C equals a backslash and must not be read as
// one, and 82 before a quote must be refused rather than swallow the quote. Each B1 in 932 grows
// to three bytes, so the output can outgrow a buffer of the input's size. In 1255 the letter E1
// may wait for a mark, and must still come out when the line ends without one.
constexpr std::array DECODING_CASES = {
    decoding_case{"Latin text from 437", "437", "Caf\x82 cr\x8ame", "Café crème"},
    decoding_case{"coins from 437", "437", "\x9b\x9c\x9d coins", "¢£¥ coins"},
    decoding_case{"boxes from 437", "437", "\xb0\xdb\xc9\xcd\xbb box", "░█╔═╗ box"},
    decoding_case{"the top of 437", "437", "\xd5\xe1\xfd\xff", "╒ß²\u00a0"},
    decoding_case{"Latin text from 850", "850", "Caf\x82 cr\x8ame", "Café crème"},
    decoding_case{"coins from 850", "850", "\x9b\x9c\x9d coins", "ø£Ø coins"},
    decoding_case{"the top of 850", "850", "\xd5\xe1\xfd\xff", "ıß²\u00a0"},
    decoding_case{"Cyrillic from 866", "866", "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
    decoding_case{"control bytes and a CR LF kept", "437", "\x01\x1a\x7f\r\n"sv,
                  "\x01\x1a\x7f\r\n"},
    decoding_case{"nothing", "437", "", ""},
    decoding_case{"a byte 1252 leaves undefined", "1252", "whole \x81", std::nullopt},
    decoding_case{"a byte 1253 leaves undefined", "1253", "\xc1\xaa\xc2", std::nullopt},
    decoding_case{"the last byte 874 leaves undefined", "874", "\xa1\xff", std::nullopt},
    decoding_case{"Greek from 1253", "1253", "\xc1\xe2\xe3", "Αβγ"},
    decoding_case{"two-byte and one-byte characters from 932", "932", "\x82\xa0\xb1", "あｱ"},
    decoding_case{
        "a line of one-byte characters that take three in UTF-8", "932",
        "\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1\xb1",
        "ｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱ"},
    decoding_case{"a backslash as a second byte in 932", "932", "\x95\x5c\"\r\n", "表\"\r\n"},
    decoding_case{"936", "936", "\xc4\xe3\xba\xc3", "你好"},
    decoding_case{"949", "949", "\xbe\xc8\xb3\xe7", "안녕"},
    decoding_case{"950", "950", "\xa7\x41\xa6\x6e", "你好"},
    decoding_case{"a 932 character cut short by the line's end", "932", "a\x82", std::nullopt},
    decoding_case{"a 932 first byte before the closing quote", "932", "\x82\"\r\n", std::nullopt},
    decoding_case{"a 932 first byte before the line end", "932", "\x82\r\n", std::nullopt},
    decoding_case{"a 936 character cut short by the line's end", "936", "\xc4", std::nullopt},
    decoding_case{"a byte 932 leaves undefined", "932", "\xa0", std::nullopt},
    // Both code pages put a letter and its marks together as iconv reads the whole line.
    decoding_case{"a letter and its point composed in 1255", "1255", "\xe1\xcc", "\uFB31"},
    decoding_case{"a letter held back to the line's end in 1255", "1255", "\xe1", "ב"},
    decoding_case{"a letter and its accent composed in 1258", "1258", "a\xec", "á"},
    decoding_case{"a byte 1255 leaves undefined", "1255", "\xe1\xca", std::nullopt},
};

TEST(text_decoding, decodes_each_code_page_or_refuses_what_it_cannot_decode)
{
    for (const auto& row : DECODING_CASES) {
        SCOPED_TRACE(row.what);
        std::string reason;
        auto decoder = text_decoder::open(*parse_code_page(row.code_page), reason);
        // An assertion, since nothing below can run without a decoder; the message shows why
        // opening failed.
        ASSERT_TRUE(decoder) << reason;
        // Twice, so that what one line leaves in the decoder cannot reach the next.
        for (int time = 0; time < 2; ++time) {
            std::string utf8 = "left over";
            const bool decoded = decoder->decode(row.bytes, utf8);
            EXPECT_EQ(decoded, row.utf8.has_value()) << escaped(row.bytes);
            // Both are checked because a line that was wrongly accepted has no expected text to
            // dereference.
            if (decoded && row.utf8) {
                EXPECT_EQ(escaped(utf8), escaped(*row.utf8));
            }
        }
        // Nor what a refused line leaves.
        std::string utf8;
        // After a refused "a\x82" in 932, a first byte still held in the decoder could take the
        // "o" as its second byte. Plain ASCII must come out whole from every code page in the
        // table.
        EXPECT_TRUE(decoder->decode("ok\r\n", utf8));
        // The doubled backslashes are the escaped form, in which CR and LF show as \r and \n.
        EXPECT_EQ(escaped(utf8), "ok\\r\\n");
    }
}

// The code point of the UTF-8 of one character, or -1 when `utf8` is not one valid character.
long code_point_of(std::string_view utf8)
{
    // An empty text takes the length 4 from 0xff, which its size of 0 does not match, so it gives
    // -1 as well.
    const auto lead = static_cast<unsigned char>(utf8.empty() ? 0xff : utf8[0]);
    // The length follows from the first byte alone: below 80 one byte, below E0 two, below F0
    // three, else four. Bytes that cannot begin a character also get a length here, and the
    // validity check below turns them away.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    if (!is_valid_utf8(utf8) || utf8.size() != length)
        return -1;
    // The shift leaves the bits of the first byte that carry the value: 1F for two bytes, 0F for
    // three, 07 for four.
    long point = length == 1 ? lead : lead & (0x7f >> length);
    // Each further byte adds six bits. For C3 A9 the point starts as 3, and 3 << 6 | 29 gives E9,
    // the é that KNOWN expects for byte 82.
    for (std::size_t at = 1; at < length; ++at)
        point = point << 6 | (static_cast<unsigned char>(utf8[at]) & 0x3f);
    return point;
}

TEST(text_decoding, decodes_every_byte_of_437_to_its_own_character)
{
    std::string reason;
    auto decoder = text_decoder::open(*parse_code_page("437"), reason);
    ASSERT_TRUE(decoder) << reason;
    // Fixed points across the upper half: without them a table with its characters swapped around
    // would still give 256 different ones.
    constexpr std::array<std::pair<unsigned char, long>, 8> KNOWN = {{{0x80, 0xc7},
                                                                      {0x82, 0xe9},
                                                                      {0x9b, 0xa2},
                                                                      {0xb0, 0x2591},
                                                                      {0xc9, 0x2554},
                                                                      {0xe1, 0xdf},
                                                                      {0xfd, 0xb2},
                                                                      {0xff, 0xa0}}};
    std::set<long> seen;
    std::string all_bytes;
    std::string all_utf8;
    // An int, because an unsigned char could never pass 0xff and the loop would not end.
    for (int value = 0; value <= 0xff; ++value) {
        SCOPED_TRACE(value);
        const std::string byte(1, static_cast<char>(value));
        std::string utf8;
        ASSERT_TRUE(decoder->decode(byte, utf8));
        const long point = code_point_of(utf8);
        // The lower half must stay ASCII, control bytes included: 01 gives U+0001 and not a
        // picture character. A failed code_point_of gives -1, which neither branch accepts.
        if (value < 0x80)
            EXPECT_EQ(point, value);
        else
            EXPECT_GE(point, 0x80);
        // insert reports false when the point is already in the set, that is, when two bytes
        // decode to the same character.
        EXPECT_TRUE(seen.insert(point).second) << "a second byte gives U+" << std::hex << point;
        for (const auto& [known_byte, known_point] : KNOWN)
            if (known_byte == value) {
                EXPECT_EQ(point, known_point);
            }
        all_bytes += byte;
        all_utf8 += utf8;
    }
    // The whole line at once gives the characters one after another.
    std::string utf8;
    // Holds the 256 bytes in order, NUL first, so it also shows that a NUL does not end a line
    // early.
    ASSERT_TRUE(decoder->decode(all_bytes, utf8));
    EXPECT_EQ(utf8, all_utf8);
}

// The mark is EF BB BF. It counts when it is the whole text, but not when cut to two bytes, when a
// quote stands before it, or when its last byte is BE.
TEST(text_decoding, knows_the_byte_order_mark_only_at_the_start)
{
    EXPECT_TRUE(begins_with_byte_order_mark("\xef\xbb\xbf\"win3/a\",\"A\",\"B\",\"C\"\r\n"));
    EXPECT_TRUE(begins_with_byte_order_mark("\xef\xbb\xbf"));
    EXPECT_FALSE(begins_with_byte_order_mark("\xef\xbb"));
    EXPECT_FALSE(begins_with_byte_order_mark(""));
    EXPECT_FALSE(begins_with_byte_order_mark("\"\xef\xbb\xbf"));
    EXPECT_FALSE(begins_with_byte_order_mark("\xef\xbb\xbe"));
}

}  // namespace
