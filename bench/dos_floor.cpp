// The floors the DOS programs are timed against, with the host calls they
// make: FLOOR.COM copies the source in loads of 512 bytes, the least a
// converter with loads of 512 bytes must do; FLOOR125.COM writes every
// fourth load twice, so that it writes 1.25 times the bytes it reads, as a
// converter whose output is a quarter larger writes them.
//   FLOOR source output
// FLOOR_REPEAT_EVERY is the count of loads of which the last is written
// twice, or 0 for none.

#include "host.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace {

constexpr std::size_t LOAD_SIZE = 512;
constexpr std::size_t REPEAT_EVERY = FLOOR_REPEAT_EVERY;

enum class floor_status : int { done = 0, usage = 1, not_opened = 2, failed = 3 };

std::array<char, LOAD_SIZE> load;

bool write_all(host::descriptor output, std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const long count = host::write_some(output, bytes);
        if (count <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

bool is_repeated(std::size_t load_number)
{
    return REPEAT_EVERY != 0 && load_number % REPEAT_EVERY == 0;
}

floor_status copy(host::descriptor source, host::descriptor output)
{
    for (std::size_t load_number = 1;; ++load_number) {
        const long count = host::read_some(source, load);
        if (count < 0)
            return floor_status::failed;
        if (count == 0)
            return floor_status::done;
        const std::span<const char> bytes(load.data(), static_cast<std::size_t>(count));
        if (!write_all(output, bytes) || (is_repeated(load_number) && !write_all(output, bytes)))
            return floor_status::failed;
    }
}

floor_status run(int argument_count, char* arguments[])
{
    if (argument_count != 3)
        return floor_status::usage;
    host::start_up();
    const host::descriptor source = host::open_existing_for_reading(arguments[1]);
    if (source == host::NO_DESCRIPTOR)
        return floor_status::not_opened;
    const host::descriptor output = host::open_emptied_for_writing(arguments[2]);
    if (output == host::NO_DESCRIPTOR) {
        host::close_descriptor(source);
        return floor_status::not_opened;
    }
    const floor_status copied = copy(source, output);
    const bool closed = host::close_descriptor(output);
    host::close_descriptor(source);
    return copied == floor_status::done && !closed ? floor_status::failed : copied;
}

}  // namespace

int main(int argument_count, char* arguments[])
{
    return static_cast<int>(run(argument_count, arguments));
}
