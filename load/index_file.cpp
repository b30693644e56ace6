/*
 * Hands out a file's lines as views into one buffer, reading another block only when the held
 * bytes contain no LF. The offsets keep start <= searched <= end: bytes from start on are still to
 * be returned, and those before searched need no second search. next_line alternates between
 * searching and read_block, which adds bytes, sets input_ended or fails, so the loop cannot spin.
 * The status taken at open limits how much of a regular file is read and is what later changes are
 * measured against.
 */
#include "index_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <utility>

namespace {

constexpr char END_OF_TEXT = '\x1a';
constexpr char LINE_FEED = '\n';

bool same_time(const timespec& one, const timespec& other)
{
    return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

}  // namespace

index_file::index_file(int descriptor, const struct stat& status, std::size_t block_size,
                       std::unique_ptr<char[]> buffer)
    : descriptor(descriptor)
    , status_at_open(status)
    , block_size(block_size)
    , buffer(std::move(buffer))
{
}

// The source is left with descriptor -1, which its destructor skips, so the descriptor is closed
// once. The positions are offsets, not pointers, and stay right when the buffer changes hands.
index_file::index_file(index_file&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1))
    , status_at_open(other.status_at_open)
    , block_size(other.block_size)
    , buffer(std::move(other.buffer))
    , start(other.start)
    , end(other.end)
    , searched(other.searched)
    , bytes_so_far(other.bytes_so_far)
    , lines(other.lines)
    , input_ended(other.input_ended)
    , stopped(other.stopped)
{
}

index_file::~index_file()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

std::optional<index_file> index_file::open(const char* name, std::string& reason,
                                           std::size_t block_size)
{
    const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    // The error comes in as a value and becomes text before close, which may itself change errno.
    const auto refuse = [descriptor, &reason](int error) {
        reason = std::strerror(error);
        ::close(descriptor);
        return std::nullopt;
    };
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return refuse(errno);
    // Opening a directory read-only succeeds, so without this test the failure would only show at
    // the first read.
    if (S_ISDIR(status.st_mode))
        return refuse(EISDIR);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[MAXIMUM_LINE + block_size]);
    if (!buffer)
        return refuse(ENOMEM);
    return index_file(descriptor, status, block_size, std::move(buffer));
}

index_file::read_result index_file::next_line(std::string_view& line, std::string& reason)
{
    if (stopped)
        return read_result::too_long;
    for (;;) {
        const char* const held = buffer.get() + searched;
        const auto* line_feed = static_cast<const char*>(
            std::memchr(held, LINE_FEED, end - searched));
        if (line_feed != nullptr) {
            // The size includes the LF, so a line of 1048576 bytes with its LF is returned and one
            // of 1048577 is refused.
            const auto size = static_cast<std::size_t>(line_feed + 1 - (buffer.get() + start));
            if (size > MAXIMUM_LINE)
                break;
            line = std::string_view(buffer.get() + start, size);
            start += size;
            searched = start;
            ++lines;
            return read_result::line;
        }
        searched = end;
        // Exactly MAXIMUM_LINE bytes without an LF may still be the whole last piece, so one more
        // byte is needed to refuse them.
        if (end - start > MAXIMUM_LINE)
            break;
        if (input_ended) {
            if (start == end)
                return read_result::end;
            line = std::string_view(buffer.get() + start, end - start);
            start = searched = end;
            ++lines;
            return read_result::last_piece;
        }
        if (!read_block(reason))
            return read_result::failed;
    }
    // Later calls return too_long at once, without counting the line again.
    stopped = true;
    ++lines;
    return read_result::too_long;
}

bool index_file::read_block(std::string& reason)
{
    std::size_t wanted = block_size;
    // A regular file ends at its size at open, whatever is written to it since.
    if (is_regular()) {
        // The min keeps the unsigned subtraction from wrapping. With 65536-byte blocks a file of
        // 100000 bytes is read as 65536, then 34464, and then nothing is wanted, which ends the
        // input.
        const std::uint64_t left = size_at_open() - std::min(size_at_open(), bytes_so_far);
        if (left < wanted)
            wanted = static_cast<std::size_t>(left);
    }
    if (wanted == 0) {
        input_ended = true;
        return true;
    }
    // Held bytes are never more than the longest line, so this leaves room for a
    // block. They move to the front once a block's worth has been used, so that a
    // file of short lines touches two blocks of the buffer, not all of it.
    if (start >= block_size || MAXIMUM_LINE + block_size - end < wanted) {
        // The ranges may overlap, hence memmove. All three offsets drop by the old start, which
        // must be cleared last.
        std::memmove(buffer.get(), buffer.get() + start, end - start);
        searched -= start;
        end -= start;
        start = 0;
    }
    ssize_t got;
    // A caught signal can end the read before any byte arrives; that is retried, not reported as a
    // failure.
    do
        got = ::read(descriptor, buffer.get() + end, wanted);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (got == 0) {
        input_ended = true;
        return true;
    }
    bytes_so_far += static_cast<std::uint64_t>(got);
    const char* const block = buffer.get() + end;
    const auto* end_of_text = static_cast<const char*>(std::memchr(block, END_OF_TEXT, got));
    if (end_of_text != nullptr) {
        // The held text stops before the Ctrl-Z, while bytes_so_far counts the whole block: "ab",
        // Ctrl-Z, "cd" adds 5 there but 2 to end.
        end += static_cast<std::size_t>(end_of_text - block);
        input_ended = true;
    } else {
        end += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint64_t index_file::line_number() const
{
    return lines;
}

std::uint64_t index_file::bytes_read() const
{
    return bytes_so_far;
}

std::uint64_t index_file::size_at_open() const
{
    return is_regular() ? static_cast<std::uint64_t>(status_at_open.st_size) : 0;
}

bool index_file::is_regular() const
{
    return S_ISREG(status_at_open.st_mode);
}

bool index_file::changed() const
{
    if (!is_regular())
        return false;
    struct stat now;
    // A file that can no longer be looked at is not known to be the same.
    if (::fstat(descriptor, &now) != 0)
        return true;
    // The change time also moves when a file's mode or links change, so these count as a change
    // too.
    return now.st_size != status_at_open.st_size || !same_time(now.st_mtim, status_at_open.st_mtim)
        || !same_time(now.st_ctim, status_at_open.st_ctim);
}
