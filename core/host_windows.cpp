/*
 * Gives the host's file calls on Windows through the C runtime's descriptors, going down to the
 * Win32 handle only to tell what kind of file a descriptor has or whether two files are one. A
 * failed open comes back as NO_DESCRIPTOR, a failed read or write as a negative count. start_up
 * has to run before the standard channels carry data, or the runtime would translate those bytes.
 */
#include "host.hpp"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// Every channel is opened untranslated: the text layer does the DOS text
// translation itself, the same on every host.
namespace {

// The descriptor still owns the handle, so callers must not close it; a bad descriptor gives
// INVALID_HANDLE_VALUE.
HANDLE handle_of(host::descriptor channel)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(channel));
}

}  // namespace

namespace host {

void start_up()
{
    // The standard channels come translated from the C runtime.
    _setmode(STANDARD_INPUT, _O_BINARY);
    _setmode(STANDARD_OUTPUT, _O_BINARY);
}

descriptor open_existing_for_reading(const char* name)
{
    const descriptor channel = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (channel < 0)
        return NO_DESCRIPTOR;
    struct _stat64 status { };
    // A directory holds no text to read, so it is refused here, and the descriptor is closed so
    // that it does not leak.
    if (_fstat64(channel, &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
        _close(channel);
        return NO_DESCRIPTOR;
    }
    return channel;
}

descriptor open_emptied_for_writing(const char* name)
{
    const descriptor channel = _open(
        name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return channel < 0 ? NO_DESCRIPTOR : channel;
}

long read_some(descriptor channel, std::span<char> into)
{
    // _read takes an unsigned count but returns an int, so a larger request is cut to the largest
    // int; callers may get fewer bytes than they asked for.
    const auto count = static_cast<unsigned>(std::min<std::size_t>(into.size(), 0x7fffffff));
    const int done = _read(channel, into.data(), count);
    // A console or pipe whose writer has gone reports an error where a
    // POSIX host reports the end of the data.
    if (done < 0 && GetLastError() == ERROR_BROKEN_PIPE)
        return 0;
    return done;
}

long write_some(descriptor channel, std::span<const char> bytes)
{
    const auto count = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
    return _write(channel, bytes.data(), count);
}

bool close_descriptor(descriptor channel)
{
    return _close(channel) == 0;
}

bool is_character_device(descriptor channel)
{
    const HANDLE handle = handle_of(channel);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

bool names_same_regular_file(descriptor channel, const char* name)
{
    const HANDLE open_file = handle_of(channel);
    BY_HANDLE_FILE_INFORMATION open_identity{};
    if (open_file == INVALID_HANDLE_VALUE || GetFileType(open_file) != FILE_TYPE_DISK
        || !GetFileInformationByHandle(open_file, &open_identity))
        return false;
    // Access 0 asks only for the file's attributes, and sharing everything lets this open succeed
    // beside the descriptor already open on the file.
    const HANDLE named_file = CreateFileA(name, 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named_file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION named_identity{};
    const bool identified = GetFileInformationByHandle(named_file, &named_identity);
    CloseHandle(named_file);
    // The volume's serial number and both halves of the file index identify the file, so two
    // spellings of one path match.
    return identified && (named_identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
        && named_identity.dwVolumeSerialNumber == open_identity.dwVolumeSerialNumber
        && named_identity.nFileIndexHigh == open_identity.nFileIndexHigh
        && named_identity.nFileIndexLow == open_identity.nFileIndexLow;
}

}  // namespace host
