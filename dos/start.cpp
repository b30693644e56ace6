// Start-up of a tiny-model .COM program. DOS loads the file at offset 100h
// of a segment that holds the program segment prefix, the program and its
// stack, with CS, DS, ES and SS all on that segment. The code runs with
// 32-bit registers in real mode (a 386 or later), so the upper halves of the
// stack pointer must be cleared before anything is pushed.

#include <array>
#include <cstddef>
#include <cstdint>

asm(R"(
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll dos_arguments
    pushl $dos_argument_vector
    pushl %eax
    calll main
    movb $0x4c, %ah
    int $0x21
)");

namespace {

constexpr std::size_t COMMAND_TAIL_SIZE = 128;
constexpr std::size_t MOST_ARGUMENTS = COMMAND_TAIL_SIZE / 2 + 1;

std::array<char, COMMAND_TAIL_SIZE> command_tail;
std::array<char, COMMAND_TAIL_SIZE> program_path;

// The program segment prefix is the start of the program's own segment.
const volatile unsigned char* prefix_byte(std::uintptr_t offset)
{
    return reinterpret_cast<const volatile unsigned char*>(offset);
}

unsigned char far_byte(std::uint16_t segment, std::uint32_t offset)
{
    unsigned char value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset));
    return value;
}

// The program's path follows the environment's strings, their empty
// terminating string and a count of further strings. Left empty when DOS
// gives none (before DOS 3).
void copy_program_path()
{
    const auto environment = static_cast<std::uint16_t>(*prefix_byte(0x2c)
                                                        | *prefix_byte(0x2d) << 8);
    constexpr std::uint32_t environment_limit = 0x8000;
    std::uint32_t at = 0;
    while (at < environment_limit && far_byte(environment, at) != 0) {
        while (at < environment_limit && far_byte(environment, at) != 0)
            ++at;
        ++at;
    }
    ++at;
    const unsigned strings = far_byte(environment, at) | far_byte(environment, at + 1) << 8;
    if (at >= environment_limit || strings == 0)
        return;
    at += 2;
    for (std::size_t stored = 0; stored + 1 < program_path.size(); ++stored, ++at) {
        program_path[stored] = static_cast<char>(far_byte(environment, at));
        if (program_path[stored] == '\0')
            return;
    }
}

bool is_separator(char byte)
{
    return byte == ' ' || byte == '\t';
}

}  // namespace

extern "C" {

char* dos_argument_vector[MOST_ARGUMENTS + 1];

// Splits the command tail at offset 80h (a length byte, then the text up to
// a CR) at spaces and tabs; DOS has no quoting. Returns the argument count,
// the program's path first.
int dos_arguments()
{
    copy_program_path();
    int count = 0;
    dos_argument_vector[count++] = program_path.data();
    const std::size_t length = *prefix_byte(0x80);
    std::size_t at = 0;
    for (; at < length && at + 1 < command_tail.size(); ++at) {
        const char byte = static_cast<char>(*prefix_byte(0x81 + at));
        if (byte == '\r')
            break;
        command_tail[at] = byte;
    }
    command_tail[at] = '\0';
    for (std::size_t word = 0; word < at;) {
        while (word < at && is_separator(command_tail[word]))
            command_tail[word++] = '\0';
        if (word == at)
            break;
        dos_argument_vector[count++] = &command_tail[word];
        while (word < at && !is_separator(command_tail[word]))
            ++word;
    }
    dos_argument_vector[count] = nullptr;
    return count;
}

}  // extern "C"
