#include "text_decoding.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t ICONV_FAILED = static_cast<std::size_t>(-1);
constexpr std::string_view CODE_PAGE_PREFIX = "CP";

bool is_utf8_name(std::string_view argument)
{
    constexpr std::string_view NAMES[] = {"utf-8", "utf8"};
    return std::any_of(std::begin(NAMES), std::end(NAMES), [argument](std::string_view name) {
        return std::equal(
            argument.begin(), argument.end(), name.begin(), name.end(), [](char given, char lower) {
                return (given >= 'A' && given <= 'Z' ? given - 'A' + 'a' : given) == lower;
            });
    });
}

bool is_number(std::string_view argument)
{
    return !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

constexpr bool is_continuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not
// a valid one. The second byte's range is what rules out the overlong forms
// (E0, F0), the surrogates (ED) and everything past U+10FFFF (F4).
std::size_t utf8_sequence_length(std::string_view text)
{
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            second_low = 0xa0;
        else if (lead == 0xed)
            second_high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            second_low = 0x90;
        else if (lead == 0xf4)
            second_high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < second_low || byte(1) > second_high)
        return 0;
    for (std::size_t at = 2; at < length; ++at)
        if (!is_continuation(byte(at)))
            return 0;
    return length;
}

// Converts what is left of the input (all that iconv holds back, when `in`
// is null) onto the end of `out`, which grows as iconv asks for room.
bool convert(iconv_t converter, char** in, std::size_t* in_left, std::string& out,
             std::size_t& written)
{
    for (;;) {
        char* next = out.data() + written;
        std::size_t room = out.size() - written;
        const std::size_t result = ::iconv(converter, in, in_left, &next, &room);
        written = static_cast<std::size_t>(next - out.data());
        if (result != ICONV_FAILED)
            return true;
        // EILSEQ: a byte the code page leaves undefined; EINVAL: a character cut short.
        if (errno != E2BIG)
            return false;
        out.resize(out.size() * 2);
    }
}

}  // namespace

std::optional<code_page> parse_code_page(std::string_view argument)
{
    if (is_utf8_name(argument))
        return code_page{"UTF-8", true};
    if (!is_number(argument))
        return std::nullopt;
    return code_page{std::string(CODE_PAGE_PREFIX) + std::string(argument), false};
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text.substr(at));
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

bool begins_with_byte_order_mark(std::string_view bytes)
{
    return bytes.starts_with(BYTE_ORDER_MARK);
}

text_decoder::text_decoder(decoding method, iconv_t converter, const byte_table& table)
    : method(method)
    , converter(converter)
    , table(table)
{
}

text_decoder::text_decoder(text_decoder&& other) noexcept
    : method(other.method)
    , converter(std::exchange(other.converter, NO_CONVERTER))
    , table(other.table)
{
}

text_decoder::~text_decoder()
{
    if (converter != NO_CONVERTER)
        ::iconv_close(converter);
}

std::optional<text_decoder> text_decoder::open(const code_page& page, std::string& reason)
{
    if (page.is_utf8)
        return text_decoder(decoding::checked_utf8, NO_CONVERTER, {});
    const iconv_t converter = ::iconv_open("UTF-8", page.iconv_name.c_str());
    if (converter == NO_CONVERTER) {
        if (errno == EINVAL) {
            std::string_view number = page.iconv_name;
            if (number.starts_with(CODE_PAGE_PREFIX))
                number.remove_prefix(CODE_PAGE_PREFIX.size());
            reason = "unknown code page: " + std::string(number);
        } else {
            reason = std::strerror(errno);
        }
        return std::nullopt;
    }
    if (const auto table = make_byte_table(converter)) {
        ::iconv_close(converter);
        return text_decoder(decoding::byte_table, NO_CONVERTER, *table);
    }
    return text_decoder(decoding::converter, converter, {});
}

std::optional<text_decoder::byte_table> text_decoder::make_byte_table(iconv_t converter)
{
    byte_table table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        char byte = static_cast<char>(value);
        char* in = &byte;
        std::size_t in_left = 1;
        std::array<char, 16> out;
        char* next = out.data();
        std::size_t room = out.size();
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(converter, &in, &in_left, &next, &room) == ICONV_FAILED) {
            if (errno == EILSEQ)
                continue;
            // EINVAL: the lead byte of a longer character.
            return std::nullopt;
        }
        const auto size = static_cast<std::size_t>(next - out.data());
        // A character held back, or more of it given at the end, depends on
        // what follows it: such a code page composes across bytes.
        if (::iconv(converter, nullptr, nullptr, &next, &room) == ICONV_FAILED)
            return std::nullopt;
        if (size == 0 || next != out.data() + size || size > table[value].utf8.size())
            return std::nullopt;
        std::copy_n(out.data(), size, table[value].utf8.data());
        table[value].size = static_cast<std::uint8_t>(size);
    }
    return table;
}

bool text_decoder::decode(std::string_view bytes, std::string& utf8)
{
    switch (method) {
    case decoding::checked_utf8:
        if (!is_valid_utf8(bytes))
            return false;
        utf8.assign(bytes);
        return true;
    case decoding::byte_table:
        return decode_through_table(bytes, utf8);
    case decoding::converter:
        return decode_through_converter(bytes, utf8);
    }
    return false;
}

bool text_decoder::decode_through_table(std::string_view bytes, std::string& utf8) const
{
    // Each entry is copied whole and the end moved by its size: room for
    // four bytes a byte keeps every copy inside the string.
    utf8.resize(bytes.size() * 4);
    char* out = utf8.data();
    for (const char byte : bytes) {
        const decoded_byte& entry = table[static_cast<unsigned char>(byte)];
        if (entry.size == 0)
            return false;
        std::memcpy(out, entry.utf8.data(), entry.utf8.size());
        out += entry.size;
    }
    utf8.resize(static_cast<std::size_t>(out - utf8.data()));
    return true;
}

bool text_decoder::decode_through_converter(std::string_view bytes, std::string& utf8)
{
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    utf8.resize(bytes.size() * 2 + 16);
    std::size_t written = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    // A character that the line's end cuts short is refused by the first
    // call (EINVAL); what a stateful code page holds back comes with the second.
    if (!convert(converter, &in, &in_left, utf8, written)
        || !convert(converter, nullptr, nullptr, utf8, written))
        return false;
    utf8.resize(written);
    return true;
}
