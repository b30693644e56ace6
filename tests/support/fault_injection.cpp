// Loaded into a program under test with LD_PRELOAD, this makes the host's
// file calls fail the way a bad disk or a full one does, which no file
// permission can do for a process running as root:
//   INDEX_FAULT_READ_AFTER=N   reads of regular files fail with EIO after N bytes
//   INDEX_FAULT_WRITE_AFTER=N  writes to regular files stop with ENOSPC after N bytes
//   INDEX_FAULT_CLOSE=1        closing a regular file open for writing fails with EIO
// Only descriptors above the standard ones are touched, but by this one, for
// a standard output of any kind (a terminal that hangs up, a pipe, a file):
//   INDEX_FAULT_REFUSE_OUTPUT_WRITE=N  the Nth write to standard output fails
//                                      with EIO; those before and after it pass

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long budget_from(const char* variable)
{
    const char* value = std::getenv(variable);
    return value == nullptr ? -1 : std::atol(value);
}

bool is_regular_file(int channel)
{
    struct stat status { };
    return channel > 2 && ::fstat(channel, &status) == 0 && S_ISREG(status.st_mode);
}

template <typename Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Serves a call from a byte budget: a short count at its end, then failures.
template <typename Call>
ssize_t within_budget(long& budget, int error, std::size_t wanted, Call call)
{
    if (budget == 0) {
        errno = error;
        return -1;
    }
    const ssize_t done = call(std::min(wanted, static_cast<std::size_t>(budget)));
    if (done > 0)
        budget -= done;
    return done;
}

}  // namespace

extern "C" ssize_t read(int channel, void* bytes, std::size_t count)
{
    static const auto real_read = next_definition<ssize_t (*)(int, void*, std::size_t)>("read");
    static long budget = budget_from("INDEX_FAULT_READ_AFTER");
    if (budget < 0 || !is_regular_file(channel))
        return real_read(channel, bytes, count);
    return within_budget(budget, EIO, count,
                         [&](std::size_t allowed) { return real_read(channel, bytes, allowed); });
}

extern "C" ssize_t write(int channel, const void* bytes, std::size_t count)
{
    static const auto real_write = next_definition<ssize_t (*)(int, const void*, std::size_t)>(
        "write");
    static long budget = budget_from("INDEX_FAULT_WRITE_AFTER");
    static long output_writes_before_refusal = budget_from("INDEX_FAULT_REFUSE_OUTPUT_WRITE") - 1;
    if (channel == 1 && output_writes_before_refusal >= 0 && output_writes_before_refusal-- == 0) {
        errno = EIO;
        return -1;
    }
    if (budget < 0 || !is_regular_file(channel))
        return real_write(channel, bytes, count);
    return within_budget(budget, ENOSPC, count,
                         [&](std::size_t allowed) { return real_write(channel, bytes, allowed); });
}

extern "C" int close(int channel)
{
    static const auto real_close = next_definition<int (*)(int)>("close");
    static const bool fail = budget_from("INDEX_FAULT_CLOSE") > 0;
    const bool written = is_regular_file(channel)
        && (::fcntl(channel, F_GETFL) & O_ACCMODE) != O_RDONLY;
    const int closed = real_close(channel);
    if (fail && written && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}
