#pragma once

// The few host file calls the text layer needs. Everything that differs from
// one host to the next lives behind these declarations, in one source file.

#include <cstddef>
#include <span>

namespace host {

using descriptor = int;

constexpr descriptor NO_DESCRIPTOR = -1;
constexpr descriptor STANDARD_INPUT = 0;
constexpr descriptor STANDARD_OUTPUT = 1;

// Prepares the process for the run, once, before any other call: a write
// into a pipe whose reader has gone, or beyond a file size limit, must fail
// like any other write, not end the process, and the standard channels must
// carry bytes untranslated.
void start_up();

// Opens an existing file for reading, untranslated. Returns NO_DESCRIPTOR when
// it is missing, unreadable or a directory.
descriptor open_existing_for_reading(const char* name);

// Creates a file for writing, or empties an existing one; a device is opened
// without emptying. Returns NO_DESCRIPTOR when neither can be done.
descriptor open_emptied_for_writing(const char* name);

// Reads at most `into.size()` bytes. Returns the count read, 0 at the end of
// the data, or -1 on a failure. Interrupted calls are retried.
long read_some(descriptor channel, std::span<char> into);

// Writes at most `bytes.size()` bytes. Returns the count written (possibly
// fewer than offered) or -1 on a failure. Interrupted calls are retried.
long write_some(descriptor channel, std::span<const char> bytes);

// Closes the descriptor. Returns false when the host reports a failure.
bool close_descriptor(descriptor channel);

// True when the channel is a character device: a terminal, the null device,
// a printer port.
bool is_character_device(descriptor channel);

// True when `name` names the same regular file as the open `channel`, also
// through a link; where the host has no file identity (DOS), also when it is
// a file that cannot be told from it. False when `name` does not exist or is
// not a regular file.
bool names_same_regular_file(descriptor channel, const char* name);

}  // namespace host
