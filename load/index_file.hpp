#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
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
        line,        // `line` holds a line, up to and including its LF
        last_piece,  // `line` holds the bytes behind the last LF, before the end or the Ctrl-Z
        end,         // nothing is left
        too_long,    // a line longer than MAXIMUM_LINE; nothing more is read
        failed,      // the read failed; `reason` holds the system's message
    };

    // The longest line read whole; a longer one is refused, so that memory stays flat.
    static constexpr std::size_t MAXIMUM_LINE = 1 << 20;
    // How much one read asks for.
    static constexpr std::size_t BLOCK_SIZE = 1 << 16;

    // Opens `name` for reading; on failure sets `reason` to the system's
    // message ("No such file or directory"). A directory is refused too.
    // `block_size` replaces BLOCK_SIZE only in tests, to put the ends of the
    // reads where they want them.
    static std::optional<index_file> open(const char* name, std::string& reason,
                                          std::size_t block_size = BLOCK_SIZE);

    index_file(index_file&& other) noexcept;
    index_file& operator=(index_file&&) = delete;
    ~index_file();

    // Reads the next line. `line` stays valid until the next call.
    read_result next_line(std::string_view& line, std::string& reason);

    // The number of the line last returned, from 1 (the too long one after too_long).
    std::uint64_t line_number() const;
    // Bytes read so far, and the size at open (0 for a pipe or device), for the progress line.
    std::uint64_t bytes_read() const;
    std::uint64_t size_at_open() const;

    // True when the file's size, modification time or change time differs
    // from what it was at open (never for a pipe or device).
    bool changed() const;

private:
    index_file(int descriptor, const struct stat& status, std::size_t block_size,
               std::unique_ptr<char[]> buffer);

    // Reads the next block behind the held bytes, first moving them to the
    // front when the block would not fit behind them. False on a failed read.
    bool read_block(std::string& reason);
    bool is_regular() const;

    int descriptor;
    struct stat status_at_open;
    std::size_t block_size;
    // MAXIMUM_LINE + block_size bytes: the longest line and one block behind it.
    std::unique_ptr<char[]> buffer;
    std::size_t start = 0;     // the first byte not yet returned
    std::size_t end = 0;       // behind the last byte read
    std::size_t searched = 0;  // the held bytes before it hold no LF
    std::uint64_t bytes_so_far = 0;
    std::uint64_t lines = 0;
    bool input_ended = false;  // the end of the file, its size at open, or a Ctrl-Z was met
    bool stopped = false;      // a line was too long
};
