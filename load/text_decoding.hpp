#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The code page an index was written in, as the loader's option names it.
struct code_page {
    std::string iconv_name;  // "CP437", "CP932", ... or "UTF-8"
    bool is_utf8;
};

// Reads --code-page's argument: a number (437, 850, 932, ...) that iconv
// knows as CP<number>, or UTF-8 / utf8 in any case. Empty when it is neither
// a number nor UTF-8; whether iconv knows the number is text_decoder's test.
std::optional<code_page> parse_code_page(std::string_view argument);

// True when `text` is valid UTF-8: no overlong form, no surrogate, nothing
// past U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view text);

// The UTF-8 byte-order mark some editors put before a text kept in UTF-8.
constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";

// Why a file whose first line begins with the mark is refused when it is
// read from a code page, where the mark would load as three characters.
constexpr std::string_view BYTE_ORDER_MARK_REFUSAL
    = "begins with a UTF-8 byte-order mark; load it with --code-page UTF-8";

// True when `bytes`, the first line of a file as read, begins with the
// byte-order mark. With UTF-8 the loader drops the mark before decoding;
// with a code page it refuses the file with BYTE_ORDER_MARK_REFUSAL.
bool begins_with_byte_order_mark(std::string_view bytes);

// Turns the bytes of one line into UTF-8. Owns its iconv descriptor; a
// single-byte code page is decoded through a table made once at open.
class text_decoder {
public:
    // Opens the decoder; on failure sets `reason` ("unknown code page: 9999").
    static std::optional<text_decoder> open(const code_page& page, std::string& reason);

    text_decoder(text_decoder&& other) noexcept;
    text_decoder& operator=(text_decoder&&) = delete;
    ~text_decoder();

    // Replaces `utf8` with the UTF-8 of `bytes`. False, with `utf8` holding
    // no meaning, when a byte is undefined in the code page, a multi-byte
    // character is invalid or cut short, or (UTF-8) the bytes are not valid UTF-8.
    bool decode(std::string_view bytes, std::string& utf8);

private:
    // The UTF-8 of one byte of a single-byte code page, at most one
    // character; `size` 0 marks a byte the code page leaves undefined.
    struct decoded_byte {
        std::array<char, 4> utf8;
        std::uint8_t size;
    };
    using byte_table = std::array<decoded_byte, 256>;

    // How the lines are decoded: checked as they are (UTF-8), looked up a
    // byte at a time, or handed to iconv whole, for the code pages whose
    // characters take more than one byte or depend on their neighbours.
    enum class decoding { checked_utf8, byte_table, converter };

    text_decoder(decoding method, iconv_t converter, const byte_table& table);

    // The table of a code page whose every byte, converted alone, gives at
    // once one character or a refusal; empty for any other code page.
    static std::optional<byte_table> make_byte_table(iconv_t converter);

    bool decode_through_table(std::string_view bytes, std::string& utf8) const;
    bool decode_through_converter(std::string_view bytes, std::string& utf8);

    decoding method;
    iconv_t converter;  // (iconv_t)-1 when none is open
    byte_table table;
};
