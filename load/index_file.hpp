#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The file to load, read once from one descriptor, a line at a time. A
// Ctrl-Z ends the file: nothing behind it is read. A regular file is read
// up to the size it had when it was opened, so that what is loaded is what
// was there; `changed` tells when it has been written to since.
class index_file {
public:
    enum class read_result {
        line,      // `line` holds a line, up to and including its LF
        last_piece,  // `line` holds the bytes behind the last LF, before the end or the Ctrl-Z
        end,       // nothing is left
        too_long,  // a line longer than MAXIMUM_LINE
        failed,    // the read failed; `reason` holds the system's message
    };

    // The longest line read whole; a longer one is refused, so that memory stays flat.
    static constexpr std::size_t MAXIMUM_LINE = 1 << 20;

    // Opens `name` for reading; on failure sets `reason` to the system's
    // message ("No such file or directory"). A directory is refused too.
    static std::optional<index_file> open(const char* name, std::string& reason);

    index_file(index_file&& other) noexcept;
    index_file& operator=(index_file&&) = delete;
    ~index_file();

    // Reads the next line. `line` stays valid until the next call.
    read_result next_line(std::string_view& line, std::string& reason);

    // The number of the line last returned, from 1.
    std::uint64_t line_number() const;
    // Bytes read so far, and the size at open (0 for a pipe or device), for the progress line.
    std::uint64_t bytes_read() const;
    std::uint64_t size_at_open() const;

    // True when the file's size or modification time differs from what it
    // was at open (never for a pipe or device).
    bool changed() const;

private:
    // Filled in with the implementation.
};
