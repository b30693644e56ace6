// The memory and string functions that the compiler and the standard
// headers call, which DOS has no C library for. The 32-bit Linux build of
// the DOS path takes them in place of the C library's, so that the path is
// counted and tested with them. Built freestanding, so that the compiler
// does not turn these loops back into calls to themselves.

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count)
{
    void* end = destination;
    asm volatile("rep movsb" : "+D"(end), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count)
{
    if (destination <= source || static_cast<const char*>(source) + count <= destination)
        return memcpy(destination, source, count);
    // Overlapping with the destination above: copy from the last byte down.
    void* last = static_cast<char*>(destination) + count - 1;
    const void* source_last = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(last), "+S"(source_last), "+c"(count)
                 :
                 : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t count)
{
    void* end = destination;
    asm volatile("rep stosb" : "+D"(end), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count)
{
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (std::size_t at = 0; at < count; ++at) {
        if (a[at] != b[at])
            return a[at] < b[at] ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* bytes, int value, std::size_t count)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (const auto* end = at + count; at != end; ++at) {
        if (*at == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(at);
    }
    return nullptr;
}

std::size_t strlen(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

}  // extern "C"
