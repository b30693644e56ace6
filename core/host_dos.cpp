#include "host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

// The host calls of a real-mode DOS program, each one INT 21h function. The
// program is a tiny-model .COM: code, data and stack share one segment, so a
// pointer's low 16 bits are its offset in DS and ES.
namespace {

struct dos_registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint32_t si = 0;
    std::uint32_t di = 0;
};

// Calls DOS with `registers` and leaves what it returns in them. False when
// DOS reports a failure (carry set); AX then holds the error code.
bool call_dos(dos_registers& registers)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "=@ccc"(failed)
                 : "S"(registers.si), "D"(registers.di)
                 : "memory");
    return !failed;
}

std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

constexpr std::uint16_t DEVICE_BIT = 0x80;
constexpr std::uint16_t DIRECTORY_ATTRIBUTE = 0x10;

// DOS has no file identity, so a file is known by its canonical name.
using canonical_name = std::array<char, 128>;

bool canonical_name_of(const char* name, canonical_name& canonical)
{
    dos_registers registers;
    registers.ax = 0x6000;
    registers.si = offset_of(name);
    registers.di = offset_of(canonical.data());
    return call_dos(registers);
}

// The canonical name of the file last opened for reading, taken when it was
// opened: the run reads one file, its source.
struct opened_source {
    host::descriptor channel = host::NO_DESCRIPTOR;
    canonical_name name{};
} source;

// Moves the position of `channel` (AH 42h) to its start or its end
// (`origin` 0 or 2) and gives the new position. False when DOS refuses.
// Kept out of line: each inlined copy costs more bytes than the call.
[[gnu::noinline]] bool move_to(host::descriptor channel, std::uint8_t origin,
                               std::uint32_t& position)
{
    dos_registers registers;
    registers.ax = static_cast<std::uint16_t>(0x4200 | origin);
    registers.bx = static_cast<std::uint16_t>(channel);
    if (!call_dos(registers))
        return false;
    position = static_cast<std::uint32_t>(registers.dx) << 16 | registers.ax;
    return true;
}

// As many bytes as the text layer reads in one load.
constexpr std::size_t COMPARED_BYTES = 512;

// What DOS tells about an open file without changing it.
struct file_summary {
    std::uint32_t size = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    long loaded = 0;
    std::array<char, COMPARED_BYTES> first_bytes{};
};

// Fills `summary` from `channel` and leaves it at its start: the source is
// compared before anything is read from it.
bool summarise(host::descriptor channel, file_summary& summary)
{
    std::uint32_t start = 0;
    dos_registers stamp;
    stamp.ax = 0x5700;
    stamp.bx = static_cast<std::uint16_t>(channel);
    if (!move_to(channel, 2, summary.size) || !move_to(channel, 0, start) || !call_dos(stamp))
        return false;
    summary.time = stamp.cx;
    summary.date = stamp.dx;
    summary.loaded = host::read_some(channel, summary.first_bytes);
    return move_to(channel, 0, start) && summary.loaded >= 0;
}

// Opens an existing file for reading (AH 3Dh, access 0). NO_DESCRIPTOR when
// DOS refuses.
host::descriptor open_for_reading(const char* name)
{
    dos_registers registers;
    registers.ax = 0x3d00;
    registers.dx = offset_of(name);
    return call_dos(registers) ? static_cast<host::descriptor>(registers.ax) : host::NO_DESCRIPTOR;
}

// Another name for the source's folder (a second drive letter, a network
// drive mapped twice) leaves the canonical names apart; a file of the same
// size, date, time and first load is taken to be the source or an exact
// copy of it, and neither is worth emptying.
bool holds_what_source_holds(const char* name)
{
    const host::descriptor other = open_for_reading(name);
    if (other == host::NO_DESCRIPTOR)
        return false;
    file_summary of_source;
    file_summary of_other;
    const bool same = !host::is_character_device(other) && summarise(source.channel, of_source)
        && summarise(other, of_other) && std::memcmp(&of_source, &of_other, sizeof of_source) == 0;
    host::close_descriptor(other);
    return same;
}

}  // namespace

namespace host {

void start_up()
{
    // DOS has no signals, and its handles carry bytes untranslated.
}

descriptor open_existing_for_reading(const char* name)
{
    // DOS refuses to open a directory, so no further test is needed.
    source.channel = open_for_reading(name);
    if (source.channel != NO_DESCRIPTOR && !canonical_name_of(name, source.name))
        source.name.fill('\0');
    return source.channel;
}

descriptor open_emptied_for_writing(const char* name)
{
    // Creating a device name such as NUL or CON opens the device.
    dos_registers registers;
    registers.ax = 0x3c00;
    registers.cx = 0;
    registers.dx = offset_of(name);
    return call_dos(registers) ? registers.ax : NO_DESCRIPTOR;
}

// Reads into or writes from `address` (AH 3Fh or 40h) at most 0xFFF0 bytes,
// what a single call can move within the segment.
static long transfer(std::uint16_t function, descriptor channel, const void* address,
                     std::size_t size)
{
    dos_registers registers;
    registers.ax = function;
    registers.bx = static_cast<std::uint16_t>(channel);
    registers.cx = static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xfff0));
    registers.dx = offset_of(address);
    return call_dos(registers) ? registers.ax : -1;
}

long read_some(descriptor channel, std::span<char> into)
{
    return transfer(0x3f00, channel, into.data(), into.size());
}

long write_some(descriptor channel, std::span<const char> bytes)
{
    // A write of no bytes would cut the file off at its current position.
    if (bytes.empty())
        return 0;
    return transfer(0x4000, channel, bytes.data(), bytes.size());
}

bool close_descriptor(descriptor channel)
{
    if (channel == source.channel)
        source.channel = NO_DESCRIPTOR;
    dos_registers registers;
    registers.ax = 0x3e00;
    registers.bx = static_cast<std::uint16_t>(channel);
    return call_dos(registers);
}

bool is_character_device(descriptor channel)
{
    dos_registers registers;
    registers.ax = 0x4400;
    registers.bx = static_cast<std::uint16_t>(channel);
    return call_dos(registers) && (registers.dx & DEVICE_BIT) != 0;
}

// Only the source is known by name; DOS cannot name the file behind any
// other handle, standard output's among them, so for those the answer is no.
bool names_same_regular_file(descriptor channel, const char* name)
{
    if (channel != source.channel || is_character_device(channel))
        return false;
    dos_registers attributes;
    attributes.ax = 0x4300;
    attributes.dx = offset_of(name);
    if (!call_dos(attributes) || (attributes.cx & DIRECTORY_ATTRIBUTE) != 0)
        return false;
    canonical_name named{};
    if (source.name[0] != '\0' && canonical_name_of(name, named)
        && std::string_view(named.data()) == std::string_view(source.name.data()))
        return true;
    return holds_what_source_holds(name);
}

}  // namespace host
