// Any bytes as a file to load, read in blocks of 1 to 256 bytes (the first
// input byte) and decoded from the code page the second one picks: each line
// read ends with its one LF, the lines joined are the bytes before the first
// Ctrl-Z, a decoded line is valid UTF-8, and a line that cuts gives back its
// decoded text when its fields are written out again. The other way round,
// the bytes split at NULs into four fields and written out as a line cut
// back into those fields, unless a field before the description holds ","
// or ends in ", (which the file cannot tell from a separator).

#include "fuzz_check.hpp"
#include "index_file.hpp"
#include "line_cut.hpp"
#include "text_decoding.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 5> CODE_PAGES = {"437", "UTF-8", "932", "1252", "1255"};

text_decoder& decoder_for(std::uint8_t choice)
{
    static std::array<std::optional<text_decoder>, CODE_PAGES.size()> decoders;
    auto& decoder = decoders[choice % CODE_PAGES.size()];
    if (!decoder) {
        std::string reason;
        auto opened = text_decoder::open(*parse_code_page(CODE_PAGES[choice % CODE_PAGES.size()]),
                                         reason);
        FUZZ_EXPECT(opened.has_value());
        decoder.emplace(std::move(*opened));
    }
    return *decoder;
}

// The line that `fields` were cut from, written the way its directory was.
std::string written_out(const entry_fields& fields, bool quoted_directory)
{
    std::string line;
    if (quoted_directory)
        ((line += '"') += fields.text[0]) += '"';
    for (std::size_t field = 1; field < fields.text.size(); ++field)
        ((line += ",\"") += fields.text[field]) += '"';
    return line + "\r\n";
}

void check_cut(std::string_view utf8)
{
    const auto cut = cut_line(utf8);
    if (cut.fault != line_fault::none)
        return;
    const auto& fields = cut.fields.text;
    FUZZ_EXPECT(utf8.find('\0') == std::string_view::npos);
    FUZZ_EXPECT(fields[0].empty() || fields[0].starts_with("win3"));
    for (std::size_t field = 0; field + 1 < fields.size(); ++field)
        FUZZ_EXPECT(fields[field].find("\",\"") == std::string_view::npos);
    FUZZ_EXPECT(written_out(cut.fields, utf8.starts_with('"')) == utf8);
}

// Fields cut from `bytes` at its NULs, a directory that is not empty
// beginning with win3.
void check_fields_cut_back(std::string_view bytes)
{
    std::array<std::string, 4> fields;
    for (std::size_t field = 0; field + 1 < fields.size(); ++field) {
        const auto nul = bytes.find('\0');
        fields[field] = bytes.substr(0, nul);
        bytes.remove_prefix(nul == std::string_view::npos ? bytes.size() : nul + 1);
    }
    fields[3] = bytes;
    if (!fields[0].empty())
        fields[0].insert(0, "win3");
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const bool separator_inside = field + 1 < fields.size()
            && (fields[field].find("\",\"") != std::string::npos || fields[field].ends_with("\","));
        if (separator_inside || fields[field].find_first_of("\n\0"sv) != std::string::npos)
            return;
    }
    entry_fields written;
    for (std::size_t field = 0; field < fields.size(); ++field)
        written.text[field] = fields[field];
    for (const bool quoted_directory : {true, false}) {
        if (!quoted_directory && !fields[0].empty())
            continue;
        const std::string line = written_out(written, quoted_directory);
        const auto cut = cut_line(line);
        FUZZ_EXPECT(cut.fault == line_fault::none);
        for (std::size_t field = 0; field < fields.size(); ++field)
            FUZZ_EXPECT(cut.fields.text[field] == fields[field]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t block_size = data[0] + 1u;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[1] >= 0x80) {
        check_fields_cut_back(bytes);
        return 0;
    }
    text_decoder& decoder = decoder_for(data[1]);

    const int channel = ::memfd_create("load-lines", MFD_CLOEXEC);
    FUZZ_EXPECT(channel >= 0);
    FUZZ_EXPECT(::write(channel, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    std::string reason;
    auto file = index_file::open(("/proc/self/fd/" + std::to_string(channel)).c_str(), reason,
                                 block_size);
    ::close(channel);
    FUZZ_EXPECT(file.has_value());

    std::string joined;
    std::string utf8;
    for (;;) {
        std::string_view line;
        const auto result = file->next_line(line, reason);
        if (result == index_file::read_result::end)
            break;
        FUZZ_EXPECT(result == index_file::read_result::line
                    || result == index_file::read_result::last_piece);
        const auto line_feed = line.find('\n');
        if (result == index_file::read_result::line)
            FUZZ_EXPECT(line_feed == line.size() - 1);
        else
            FUZZ_EXPECT(!line.empty() && line_feed == std::string_view::npos);
        joined += line;
        if (decoder.decode(line, utf8)) {
            FUZZ_EXPECT(is_valid_utf8(utf8));
            check_cut(utf8);
        }
    }
    FUZZ_EXPECT(joined == bytes.substr(0, bytes.find('\x1a')));
    FUZZ_EXPECT(file->bytes_read() <= bytes.size());
    return 0;
}
