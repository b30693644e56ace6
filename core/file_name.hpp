#pragma once

// The run's rule for file names: at most 79 bytes, kept with a NUL for the
// host's open calls.

#include <array>
#include <cstddef>
#include <string_view>

// Room for a file name: 79 bytes and a NUL.
constexpr std::size_t NAME_LIMIT = 80;

// A file name of at most 79 bytes, kept with its terminating NUL.
class file_name {
public:
    // Stores `name`. Returns false, storing nothing, when it is too long.
    bool assign(std::string_view name);
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return {bytes.data(), length}; }

private:
    std::array<char, NAME_LIMIT> bytes{};
    std::size_t length = 0;
};
