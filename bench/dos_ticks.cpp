// TICKS.COM: prints the machine's time of day as the timer counts it, for
// the DOS timing to take a run's time inside the emulator, where it follows
// the emulated cycles and not the host's load.
//   TICKS label
// prints "label ticks position": the BIOS's count of timer periods since
// midnight (at 0040:006Ch, about 18.2 a second) and how far the timer is
// into the current period, in its 1,193,182 Hz counts (0 to 65535). Reading
// the count directly leaves the midnight flag to DOS, which INT 1Ah
// function 00h would clear.

#include "host.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

constexpr std::uint16_t TIMER_CONTROL = 0x43;
constexpr std::uint16_t TIMER_CHANNEL_0 = 0x40;
// Read-back: latch both the count and the status of channel 0.
constexpr std::uint8_t LATCH_COUNT_AND_STATUS = 0xc2;
constexpr std::uint8_t STATUS_OUTPUT_HIGH = 0x80;
constexpr unsigned SQUARE_WAVE_MODE = 3;
constexpr std::uint32_t HALF_PERIOD = 0x8000;

enum class ticks_status : int { done = 0, usage = 1, unknown_timer_mode = 2 };

void write_port(std::uint16_t port, std::uint8_t value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::uint8_t read_port(std::uint16_t port)
{
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

std::uint32_t bios_ticks()
{
    std::uint32_t ticks;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:0x6c, %0"
                 : "=r"(ticks)
                 : "r"(std::uint16_t{0x40})
                 : "memory");
    return ticks;
}

struct timer_reading {
    std::uint32_t ticks = 0;
    std::uint32_t position = 0;
    unsigned mode = 0;
};

// The BIOS runs channel 0 in mode 3, a square wave: the count falls from
// 65536 to 0 by twos in each half of the period, and the output is high in
// the first half. A count of 0 is read again: it is a half's first (65536)
// on the chip, but also its last in the emulator, which rounds the count
// down. So is a period that ends between the two reads of the BIOS's count.
timer_reading read_timer()
{
    timer_reading reading;
    std::uint8_t status;
    std::uint16_t count;
    do {
        reading.ticks = bios_ticks();
        write_port(TIMER_CONTROL, LATCH_COUNT_AND_STATUS);
        status = read_port(TIMER_CHANNEL_0);
        count = read_port(TIMER_CHANNEL_0);
        count = static_cast<std::uint16_t>(count | read_port(TIMER_CHANNEL_0) << 8);
    } while (count == 0 || bios_ticks() != reading.ticks);
    reading.mode = status >> 1 & 7;
    const std::uint32_t into_half = static_cast<std::uint16_t>(0 - count) / 2;
    reading.position = ((status & STATUS_OUTPUT_HIGH) != 0 ? 0 : HALF_PERIOD) + into_half;
    return reading;
}

// The decimal digits of `value`, at the end of `room`.
std::string_view decimal(std::uint32_t value, std::span<char, 10> room)
{
    std::size_t first = room.size();
    do {
        room[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return {room.data() + first, room.size() - first};
}

void print(std::string_view text)
{
    while (!text.empty()) {
        const long count = host::write_some(host::STANDARD_OUTPUT, text);
        if (count <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

ticks_status run(int argument_count, char* arguments[])
{
    if (argument_count != 2)
        return ticks_status::usage;
    const timer_reading reading = read_timer();
    if (reading.mode != SQUARE_WAVE_MODE) {
        print("Error reading timer: channel 0 is not in mode 3\r\n");
        return ticks_status::unknown_timer_mode;
    }
    std::array<char, 10> ticks_digits;
    std::array<char, 10> position_digits;
    print(arguments[1]);
    print(" ");
    print(decimal(reading.ticks, ticks_digits));
    print(" ");
    print(decimal(reading.position, position_digits));
    print("\r\n");
    return ticks_status::done;
}

}  // namespace

int main(int argument_count, char* arguments[])
{
    return static_cast<int>(run(argument_count, arguments));
}
