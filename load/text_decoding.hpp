#pragma once

#include <iconv.h>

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
    // Filled in with the implementation.
};
