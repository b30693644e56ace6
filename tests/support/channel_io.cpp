/*
 * Moves bytes over descriptors in loops that retry calls a signal interrupted, and opens and
 * configures pseudo-terminals.
 */
#include "channel_io.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace test_support {

bool write_whole(int channel, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto count = ::write(channel, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // A write may take only part: after 4 of 10 bytes, the next pass sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void read_loads(int channel, const std::function<void(std::string_view load)>& take)
{
    char load[65536];
    for (;;) {
        const auto count = ::read(channel, load, sizeof load);
        if (count < 0 && errno == EINTR)
            continue;
        // An error ends the loop just as the end of data does, and the caller is not told which it
        // was.
        if (count <= 0)
            return;
        // The view points into load, which the next read overwrites, so take must copy what it
        // keeps.
        take({load, static_cast<std::size_t>(count)});
    }
}

std::string read_all(int channel)
{
    std::string bytes;
    read_loads(channel, [&](std::string_view load) { bytes += load; });
    return bytes;
}

int open_terminal_controller(std::string& device_name)
{
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0)
        throw std::runtime_error("no pseudo-terminal");
    device_name = ::ptsname(controller);
    return controller;
}

void set_raw_mode(int device)
{
    termios mode{};
    ::tcgetattr(device, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(device, TCSANOW, &mode);
}

void set_line_mode(int device)
{
    termios mode{};
    ::tcgetattr(device, &mode);
    ::cfmakeraw(&mode);
    // Set after cfmakeraw, which clears ICANON; echo and signal keys stay off.
    mode.c_lflag |= ICANON;
    mode.c_cc[VEOF] = '\x04';
    ::tcsetattr(device, TCSANOW, &mode);
}

}  // namespace test_support
