// Start-up of a tiny-model .COM program. DOS loads the file at offset 100h
// of a segment that holds the program segment prefix, the program and its
// stack, with CS, DS, ES and SS all on that segment. The run is 32-bit code
// in real mode, so the start-up first checks, in 8086 code, what the run
// stands on: a 386 or later, DOS 3 or later (for TRUENAME and the program's
// path) and a memory block that holds the program, its buffers and its
// stack. Then it keeps just that block, moves the stack to its top and
// clears the upper halves of the stack pointer before anything 32-bit is
// pushed.

#include <array>
#include <cstddef>
#include <cstdint>

asm(R"(
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    # DOS may have put the stack above the block it gave; until the block is
    # known, the stack is a room in the program's own file.
    movw $start_up_stack_top, %sp
    cld
    # The FLAGS bits 12 to 15 always read as set on an 8086 or an 80186 and
    # as clear on a 286 in real mode; a 386 keeps what is written to 12-14.
    pushfw
    popw %cx
    movw %cx, %bx
    andb $0x0f, %bh
    pushw %bx
    popfw
    pushfw
    popw %ax
    movw $processor_message, %dx
    testb $0x80, %ah
    jnz refuse_machine
    orb $0x70, %bh
    pushw %bx
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testb $0x70, %ah
    jz refuse_machine
    movb $0x30, %ah
    int $0x21
    movw $version_message, %dx
    cmpb $3, %al
    jb refuse_machine
    # The prefix's word at 2 is the segment just above the program's block.
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    movw $memory_message, %dx
    cmpw $__memory_paragraphs, %ax
    jb refuse_machine
    movb $0x4a, %ah
    movw $__memory_paragraphs, %bx
    int $0x21
    movw $__stack_top, %sp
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
# Function 09h writes to standard output on every DOS. The status is the
# one the README gives for a machine that lacks what a run needs; before
# DOS 2 there is no function 4Ch, and INT 20h ends the program.
refuse_machine:
    movb $0x09, %ah
    int $0x21
    movw $0x4c04, %ax
    int $0x21
    int $0x20
start_up_stack:
    .space 96
start_up_stack_top:
processor_message:
    .ascii "Error checking processor: a 386 or later is needed"
    .byte 13, 10, '$'
version_message:
    .ascii "Error checking DOS version: 3.0 or later is needed"
    .byte 13, 10, '$'
memory_message:
    .ascii "Error checking memory: "
    .byte __memory_kb_tens, __memory_kb_ones
    .ascii " KB are needed"
    .byte 13, 10, '$'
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
