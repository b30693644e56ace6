// The nothrow array allocation of the stream buffers on DOS, where there is
// no C library: a bump arena between the end of the data and the stack.

#include <cstddef>
#include <new>

extern "C" {

// Both from the linker script: the first byte after the zero-initialised
// data, and the end of the room it keeps there for the four stream buffers,
// below the stack.
extern char __heap_start[];
extern char __heap_limit[];
}

namespace std {
const nothrow_t nothrow{};
}

namespace {
char* arena_top = __heap_start;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    const std::size_t aligned = (size + 1) & ~std::size_t{1};
    if (aligned > static_cast<std::size_t>(__heap_limit - arena_top))
        return nullptr;
    void* block = arena_top;
    arena_top += aligned;
    return block;
}

// The arena is never given back: a run sets up at most four streams.
void operator delete[](void*) noexcept
{
}
