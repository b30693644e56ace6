#pragma once

// The 386's string instructions, which take one step a byte, or a four-byte
// word, where a loop takes five instructions a byte: what the DOS build's
// string functions and the 386's scans are made of. The same code runs in
// real mode, where the assembler gives the instructions their 16-bit forms:
// every buffer of a .COM lies in its one segment, below 64 KB. The
// direction flag is clear, as the start-up and every caller leave it.

#include <cstddef>

namespace i386_string {

// The first byte equal to `value` among the `count` bytes at `bytes`, or
// nullptr when there is none.
inline const char* find_byte(const char* bytes, char value, std::size_t count)
{
    if (count == 0)
        return nullptr;
    bool found;
    asm("repne scasb" : "+D"(bytes), "+c"(count), "=@ccz"(found) : "a"(value) : "memory");
    return found ? bytes - 1 : nullptr;
}

// The number of bytes before the first NUL at `text`, which must hold one.
inline std::size_t text_length(const char* text)
{
    const char* end = text;
    std::size_t count = ~std::size_t{0};
    asm("repne scasb" : "+D"(end), "+c"(count) : "a"('\0') : "memory");
    return static_cast<std::size_t>(end - text) - 1;
}

// Copies `count` bytes from `source` to `destination`, four at a time, the
// last few one at a time; upwards, so also where the destination lies below
// an overlapping source.
inline void copy_bytes(char* destination, const char* source, std::size_t count)
{
    std::size_t words = count / 4;
    asm volatile("rep movsl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "rep movsb"
                 : "+D"(destination), "+S"(source), "+c"(words)
                 : [rest] "rm"(count % 4)
                 : "memory");
}

// Copies `count` bytes from `source` to `destination` from the last one
// down, where the destination lies above an overlapping source.
inline void copy_bytes_down(char* destination, const char* source, std::size_t count)
{
    if (count == 0)
        return;
    destination += count - 1;
    source += count - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(destination), "+S"(source), "+c"(count)
                 :
                 : "memory");
}

// Sets `count` bytes at `destination` to `value`, four at a time, the last
// few one at a time.
inline void fill_bytes(char* destination, unsigned char value, std::size_t count)
{
    std::size_t words = count / 4;
    asm volatile("rep stosl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "rep stosb"
                 : "+D"(destination), "+c"(words)
                 : "a"(value * 0x01010101u), [rest] "rm"(count % 4)
                 : "memory");
}

// The difference of the first pair of bytes that differ among the `count`
// at `left` and `right`, as unsigned values; 0 when all are equal.
inline int compare_bytes(const char* left, const char* right, std::size_t count)
{
    if (count == 0)
        return 0;
    bool equal;
    asm("repe cmpsb" : "+S"(left), "+D"(right), "+c"(count), "=@ccz"(equal) : : "memory");
    if (equal)
        return 0;
    return static_cast<unsigned char>(left[-1]) < static_cast<unsigned char>(right[-1]) ? -1 : 1;
}

}  // namespace i386_string
