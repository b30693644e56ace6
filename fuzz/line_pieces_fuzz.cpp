// The line pieces of any byte stream, read with loads of any size from 1 to
// 512 bytes (chosen by the first input byte): no piece holds more than 79
// bytes, each ends with its LF unless it is full or the last, and the pieces
// joined give back the stream with its CRs removed, up to the first Ctrl-Z.

#include "fuzz_check.hpp"
#include "text_stream.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string as_text(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        if (byte == END_OF_TEXT)
            break;
        if (byte != CARRIAGE_RETURN)
            text += byte;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t load = data[0] == 0 ? STREAM_BUFFER_SIZE : data[0] * 2u;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const int channel = ::memfd_create("line-pieces", MFD_CLOEXEC);
    FUZZ_EXPECT(channel >= 0);
    FUZZ_EXPECT(::write(channel, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    FUZZ_EXPECT(::lseek(channel, 0, SEEK_SET) == 0);
    auto stream = text_stream::attach(channel, stream_direction::reading,
                                      descriptor_ownership::owned, load);
    FUZZ_EXPECT(stream.has_value());

    std::string joined;
    std::array<char, PIECE_LIMIT> buffer;
    while (!at_end_of_input(*stream)) {
        const auto piece = read_line_piece(buffer, *stream);
        if (!piece)
            break;
        FUZZ_EXPECT(!piece->empty() && piece->size() <= PIECE_LIMIT - 1);
        FUZZ_EXPECT(buffer[piece->size()] == '\0');
        FUZZ_EXPECT(piece->back() == LINE_FEED || piece->size() == PIECE_LIMIT - 1
                    || at_end_of_input(*stream));
        FUZZ_EXPECT(piece->find(LINE_FEED) == piece->size() - 1
                    || piece->find(LINE_FEED) == std::string_view::npos);
        joined += *piece;
        FUZZ_EXPECT(joined.size() <= bytes.size());
    }
    FUZZ_EXPECT(!stream->failed());
    FUZZ_EXPECT(!read_line_piece(buffer, *stream));
    FUZZ_EXPECT(at_end_of_input(*stream));
    FUZZ_EXPECT(joined == as_text(bytes));
    return 0;
}
