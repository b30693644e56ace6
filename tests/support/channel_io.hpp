#pragma once

// The byte loops every test needs on pipes, files and pseudo-terminals,
// written once.

#include <functional>
#include <string>
#include <string_view>

namespace test_support {

// Writes all of `bytes`, load after load. False when the channel refuses.
bool write_whole(int channel, std::string_view bytes);

// Hands each load read to `take` until the end of the data; on a channel
// opened not to wait, until nothing more has arrived.
void read_loads(int channel, const std::function<void(std::string_view load)>& take);

// Everything read_loads reads, in one string.
std::string read_all(int channel);

// Opens the controlling side of a new pseudo-terminal and stores the name of
// its device side in `device_name`. Throws when there is none.
int open_terminal_controller(std::string& device_name);

// Puts a terminal device into raw mode, so that bytes pass it unchanged.
void set_raw_mode(int device);

// Raw mode, but input is handed on a line at a time, and Ctrl-D at the
// start of a line makes a read return 0, as at a shell's terminal.
void set_line_mode(int device);

}  // namespace test_support
