#include "host.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

void start_up()
{
    // Without these, a reader that goes away or a file size limit kills the
    // process before it can report that the output was not written whole,
    // and takes the messages still held for a redirected standard output
    // with it. Ignored, each makes the write fail (EPIPE, EFBIG) instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

descriptor open_existing_for_reading(const char* name)
{
    descriptor channel;
    do {
        channel = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (channel < 0 && errno == EINTR);
    if (channel < 0)
        return NO_DESCRIPTOR;
    // A directory opens for reading here but holds no text; refuse it now
    // rather than fail on the first read.
    struct stat status { };
    if (::fstat(channel, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(channel);
        return NO_DESCRIPTOR;
    }
    return channel;
}

descriptor open_emptied_for_writing(const char* name)
{
    descriptor channel;
    do {
        channel = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (channel < 0 && errno == EINTR);
    return channel < 0 ? NO_DESCRIPTOR : channel;
}

long read_some(descriptor channel, std::span<char> into)
{
    ssize_t count;
    do {
        count = ::read(channel, into.data(), into.size());
    } while (count < 0 && errno == EINTR);
    return count;
}

long write_some(descriptor channel, std::span<const char> bytes)
{
    ssize_t count;
    do {
        count = ::write(channel, bytes.data(), bytes.size());
    } while (count < 0 && errno == EINTR);
    return count;
}

bool close_descriptor(descriptor channel)
{
    // Not retried: after EINTR the descriptor may already be gone, and what
    // it held back may be lost, so the failure is reported.
    return ::close(channel) == 0;
}

bool is_character_device(descriptor channel)
{
    struct stat status { };
    return ::fstat(channel, &status) == 0 && S_ISCHR(status.st_mode);
}

bool names_same_regular_file(descriptor channel, const char* name)
{
    struct stat open_file { };
    struct stat named_file { };
    if (::fstat(channel, &open_file) != 0 || ::stat(name, &named_file) != 0)
        return false;
    return S_ISREG(open_file.st_mode) && S_ISREG(named_file.st_mode)
        && open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

}  // namespace host
