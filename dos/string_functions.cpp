// The memory and string functions that the compiler and the standard
// headers call, which DOS has no C library for: the 386's string
// instructions. The 32-bit Linux build of the DOS path takes them in place
// of the C library's, so that the path is counted and tested with them.
// Built freestanding, so that the compiler does not turn them back into
// calls to themselves.

#include "i386_string.hpp"

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count)
{
    i386_string::copy_bytes(static_cast<char*>(destination), static_cast<const char*>(source),
                            count);
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count)
{
    auto* const to = static_cast<char*>(destination);
    const auto* const from = static_cast<const char*>(source);
    if (to <= from || from + count <= to)
        i386_string::copy_bytes(to, from, count);
    else
        i386_string::copy_bytes_down(to, from, count);
    return destination;
}

void* memset(void* destination, int value, std::size_t count)
{
    i386_string::fill_bytes(static_cast<char*>(destination), static_cast<unsigned char>(value),
                            count);
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count)
{
    return i386_string::compare_bytes(static_cast<const char*>(left),
                                      static_cast<const char*>(right), count);
}

void* memchr(const void* bytes, int value, std::size_t count)
{
    return const_cast<char*>(
        i386_string::find_byte(static_cast<const char*>(bytes), static_cast<char>(value), count));
}

std::size_t strlen(const char* text)
{
    return i386_string::text_length(text);
}

}  // extern "C"
