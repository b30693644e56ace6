// LOADER.COM: starts a DOS program in the conditions a test sets, for the
// DOS parity test.
//
//     LOADER [/K<kb>] [/P<paragraphs>] [/2] [/W] [/Z] [/T<file>] program [arguments]
//
// /K<kb>   the program gets a memory block of exactly <kb> KB, with a guard
//          pattern in a block right above it; afterwards the guard and the
//          memory chain are checked.
// /P<n>    the same with a block of exactly <n> paragraphs of 16 bytes.
// /2       INT 21h answers function 30h as DOS 2.11 and function 60h as DOS 2
//          does (AL 0, carry clear).
// /W       every write (INT 21h function 40h) to a handle other than the
//          five standard ones fails as DOS fails a write that a device
//          refused once its critical-error prompt is answered "Fail": carry
//          set, AX 1Dh (write fault). Meant for an output that is a device.
// /Z       each "~" of the arguments becomes a Ctrl-Z in the command tail.
// /T<file> the bytes of <file> are put into the BIOS keyboard buffer (INT 16h
//          function 05h) as keys, a CR as Enter and LFs left out, and the
//          screen row of the cursor is kept each time the program reads from
//          standard input; the rows go to SCREEN.LOG.
//
// Ends with the program's status, or with one of loader_failure's statuses;
// the blocks it took are DOS's again when it ends, whatever the path.
// Prints nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

enum class loader_failure : int {
    guard_damaged = 10,
    memory_chain_broken = 11,
    start_refused = 12,  // DOS did not start the program (AX=4B00h failed)
    not_set_up = 13,     // the conditions asked for could not be made
};

struct dos_registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
};

bool call_dos(dos_registers& registers)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "=@ccc"(failed)
                 :
                 : "memory");
    return !failed;
}

std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t own_segment()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

unsigned char far_byte(std::uint16_t segment, std::uint16_t offset)
{
    unsigned char value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset)));
    return value;
}

std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset)
{
    return static_cast<std::uint16_t>(far_byte(segment, offset)
                                      | far_byte(segment, offset + 1) << 8);
}

void set_far_byte(std::uint16_t segment, std::uint16_t offset, unsigned char value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset)), "q"(value)
                 : "memory");
}

void set_far_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value)
{
    set_far_byte(segment, offset, static_cast<unsigned char>(value));
    set_far_byte(segment, offset + 1, static_cast<unsigned char>(value >> 8));
}

// Memory blocks (AH 48h, 49h). A segment of 0 is no block.
std::uint16_t allocate(std::uint16_t paragraphs)
{
    dos_registers registers;
    registers.ax = 0x4800;
    registers.bx = paragraphs;
    return call_dos(registers) ? registers.ax : 0;
}

std::uint16_t largest_free_block()
{
    dos_registers registers;
    registers.ax = 0x4800;
    registers.bx = 0xffff;
    call_dos(registers);
    return registers.bx;
}

void release(std::uint16_t segment)
{
    if (segment == 0)
        return;
    asm volatile("movw %w0, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\tpushw %%ds\n\tpopw %%es"
                 :
                 : "r"(segment)
                 : "ax", "memory", "cc");
}

constexpr std::uint16_t GUARD_PARAGRAPHS = 64;

unsigned char guard_byte(std::uint16_t at)
{
    return static_cast<unsigned char>(at * 7 + 0x5a);
}

// The blocks that leave the program a block of a set size: a room below it
// for the copy of the environment that DOS makes first, a spacer that keeps
// the two apart, the program's block itself and the guard above it, and all
// the rest of memory taken, so that the program's block is the largest.
// Spacers that DOS puts into holes further down are kept until the end.
struct memory_layout {
    std::uint16_t environment_room = 0;
    std::uint16_t spacer = 0;
    std::uint16_t program_block = 0;
    std::uint16_t guard = 0;
    std::uint16_t rest = 0;
    std::array<std::uint16_t, 8> strays{};
};

constexpr std::uint16_t ENVIRONMENT_ROOM = 64;

bool lay_out_memory(std::uint16_t program_paragraphs, memory_layout& layout)
{
    layout.environment_room = allocate(ENVIRONMENT_ROOM);
    for (auto& stray : layout.strays) {
        layout.spacer = allocate(1);
        if (layout.spacer == layout.environment_room + ENVIRONMENT_ROOM + 1)
            break;
        stray = layout.spacer;
        layout.spacer = 0;
    }
    layout.program_block = allocate(program_paragraphs);
    layout.guard = allocate(GUARD_PARAGRAPHS);
    if (layout.spacer == 0 || layout.program_block != layout.spacer + 2
        || layout.guard != layout.program_block + program_paragraphs + 1)
        return false;
    if (const auto left = largest_free_block(); left != 0)
        layout.rest = allocate(left);
    for (std::uint16_t at = 0; at < GUARD_PARAGRAPHS * 16; ++at)
        set_far_byte(layout.guard, at, guard_byte(at));
    release(layout.environment_room);
    release(layout.program_block);
    return true;
}

void release_layout(const memory_layout& layout)
{
    release(layout.guard);
    release(layout.rest);
    release(layout.spacer);
    for (const auto stray : layout.strays)
        release(stray);
}

// The emulator's loader writes the top six bytes of a .COM program's
// segment whatever the size of its block: the program's entry CS:IP, which
// it returns to, and the zero word a .COM returns through. They are its own
// doing, not the program's, and are left out.
bool guard_intact(const memory_layout& layout)
{
    const std::uint32_t emulator_frame = layout.program_block * 16u + 0xfffa;
    for (std::uint16_t at = 0; at < GUARD_PARAGRAPHS * 16; ++at) {
        const std::uint32_t address = layout.guard * 16u + at;
        if (address >= emulator_frame && address < emulator_frame + 6)
            continue;
        if (far_byte(layout.guard, at) != guard_byte(at))
            return false;
    }
    const std::uint16_t header = layout.guard - 1;
    return far_word(header, 1) == own_segment() && far_word(header, 3) == GUARD_PARAGRAPHS;
}

// Every block header from the first (AH 52h, the word before ES:BX) marks
// "M" or, for the last, "Z".
bool memory_chain_intact()
{
    std::uint16_t list_segment;
    std::uint16_t list_offset;
    asm volatile("movb $0x52, %%ah\n\tint $0x21\n\tmovw %%es, %w0\n\tpushw %%ds\n\tpopw %%es"
                 : "=r"(list_segment), "=b"(list_offset)
                 :
                 : "ax", "memory");
    std::uint16_t header = far_word(list_segment, list_offset - 2);
    for (int blocks = 0; blocks < 4096; ++blocks) {
        const auto mark = far_byte(header, 0);
        if (mark == 'Z')
            return true;
        if (mark != 'M')
            return false;
        header = static_cast<std::uint16_t>(header + far_word(header, 3) + 1);
    }
    return false;
}

// The INT 21h hook and what it reads; the program's DS is not the loader's,
// so the hook reaches its data through CS.
extern "C" {
std::uint32_t previous_dos_vector;
unsigned char answer_as_dos_2;
unsigned char refuse_output_writes;
unsigned char keep_screen_rows;
std::uint16_t kept_rows;
std::array<char, 8 * 80> screen_rows;
void dos_hook();
}

asm(R"(
    .text
    .globl dos_hook
dos_hook:
    cmpb $0, %cs:answer_as_dos_2
    je 1f
    cmpb $0x30, %ah
    jne 2f
    movw $0x0b02, %ax
    iretw
2:
    cmpb $0x60, %ah
    jne 1f
    movb $0, %al
    pushw %bp
    movw %sp, %bp
    andb $0xfe, 6(%bp)
    popw %bp
    iretw
1:
    cmpb $0, %cs:refuse_output_writes
    je 5f
    cmpb $0x40, %ah
    jne 5f
    cmpw $4, %bx
    jbe 5f
    movw $0x1d, %ax
    pushw %bp
    movw %sp, %bp
    orb $1, 6(%bp)
    popw %bp
    iretw
5:
    cmpb $0, %cs:keep_screen_rows
    je 3f
    cmpb $0x3f, %ah
    jne 3f
    testw %bx, %bx
    jne 3f
    cmpw $8, %cs:kept_rows
    jae 3f
    pushaw
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %es
    movw %cs:kept_rows, %di
    imulw $80, %di, %di
    addw $screen_rows, %di
    movw $0x40, %ax
    movw %ax, %ds
    movb 0x51, %al
    movb $160, %ah
    mulb %ah
    movw %ax, %si
    movw $0xb800, %ax
    movw %ax, %ds
    movw $80, %cx
4:
    movsb
    incw %si
    loop 4b
    incw %cs:kept_rows
    popw %es
    popw %ds
    popaw
3:
    ljmpw *%cs:previous_dos_vector
)");

std::uint32_t dos_vector()
{
    return static_cast<std::uint32_t>(far_word(0, 0x84) | far_word(0, 0x86) << 16);
}

void set_dos_vector(std::uint32_t vector)
{
    asm volatile("cli");
    set_far_word(0, 0x84, static_cast<std::uint16_t>(vector));
    set_far_word(0, 0x86, static_cast<std::uint16_t>(vector >> 16));
    asm volatile("sti");
}

// The BIOS keyboard buffer is moved into the loader, which has room for a
// long typed name; its place is given as offsets in segment 40h.
std::array<std::uint16_t, 512> key_buffer;

constexpr std::uint16_t BIOS_DATA = 0x40;
constexpr std::uint16_t STANDARD_KEY_BUFFER = 0x1e;
constexpr std::uint16_t STANDARD_KEY_BUFFER_END = 0x3e;

void place_key_buffer(std::uint16_t start, std::uint16_t end)
{
    asm volatile("cli");
    set_far_word(BIOS_DATA, 0x80, start);
    set_far_word(BIOS_DATA, 0x82, end);
    set_far_word(BIOS_DATA, 0x1a, start);
    set_far_word(BIOS_DATA, 0x1c, start);
    asm volatile("sti");
}

bool move_key_buffer()
{
    const std::uint32_t address = own_segment() * 16u + offset_of(key_buffer.data());
    if (address < BIOS_DATA * 16u || address + sizeof key_buffer - BIOS_DATA * 16u > 0xffff)
        return false;
    const auto start = static_cast<std::uint16_t>(address - BIOS_DATA * 16u);
    place_key_buffer(start, static_cast<std::uint16_t>(start + sizeof key_buffer));
    return true;
}

constexpr unsigned char ENTER_SCAN = 0x1c;
constexpr unsigned char CTRL_Z_SCAN = 0x2c;

bool type_keys(std::string_view keys)
{
    for (const char key : keys) {
        if (key == '\n')
            continue;
        const unsigned char scan = key == '\r' ? ENTER_SCAN : key == '\x1a' ? CTRL_Z_SCAN : 0;
        std::uint16_t full;
        asm volatile("movb $0x05, %%ah\n\tint $0x16"
                     : "=a"(full)
                     : "c"(static_cast<std::uint16_t>(scan << 8 | static_cast<unsigned char>(key)))
                     : "cc");
        if ((full & 0xff) != 0)
            return false;
    }
    return true;
}

std::array<char, 1024> typed;

std::string_view read_file(const char* name)
{
    dos_registers registers;
    registers.ax = 0x3d00;
    registers.dx = offset_of(name);
    if (!call_dos(registers))
        return {};
    const auto handle = registers.ax;
    registers = {};
    registers.ax = 0x3f00;
    registers.bx = handle;
    registers.cx = static_cast<std::uint16_t>(typed.size());
    registers.dx = offset_of(typed.data());
    const bool read = call_dos(registers);
    const std::size_t length = read ? registers.ax : 0;
    registers = {};
    registers.ax = 0x3e00;
    registers.bx = handle;
    call_dos(registers);
    return {typed.data(), length};
}

// Each kept row with its trailing spaces cut, one a line.
void write_screen_log()
{
    static constexpr char name[] = "SCREEN.LOG";
    dos_registers registers;
    registers.ax = 0x3c00;
    registers.dx = offset_of(name);
    if (!call_dos(registers))
        return;
    const auto handle = registers.ax;
    std::array<char, screen_rows.size() + 16> text;
    std::size_t length = 0;
    for (std::uint16_t row = 0; row < kept_rows; ++row) {
        std::string_view kept(&screen_rows[row * 80], 80);
        while (!kept.empty() && kept.back() == ' ')
            kept.remove_suffix(1);
        for (const char byte : kept)
            text[length++] = byte;
        text[length++] = '\r';
        text[length++] = '\n';
    }
    registers = {};
    registers.ax = 0x4000;
    registers.bx = handle;
    registers.cx = static_cast<std::uint16_t>(length);
    registers.dx = offset_of(text.data());
    call_dos(registers);
    registers = {};
    registers.ax = 0x3e00;
    registers.bx = handle;
    call_dos(registers);
}

std::array<char, 128> command_tail;

struct [[gnu::packed]] exec_parameters {
    std::uint16_t environment = 0;
    std::uint16_t tail_offset = 0;
    std::uint16_t tail_segment = 0;
    std::uint32_t first_fcb = 0;
    std::uint32_t second_fcb = 0;
};

exec_parameters parameters;

// AX=4B00h loses every register but CS and IP on some DOS versions; the
// tiny model has all segments equal to CS, and the stack pointer is kept in
// the code segment.
extern "C" std::uint16_t saved_stack_pointer;
std::uint16_t saved_stack_pointer;

bool start_program(const char* program)
{
    parameters.tail_offset = offset_of(command_tail.data());
    parameters.tail_segment = own_segment();
    const auto fcb = static_cast<std::uint32_t>(own_segment()) << 16;
    parameters.first_fcb = fcb | 0x5c;
    parameters.second_fcb = fcb | 0x6c;
    std::uint16_t failed;
    asm volatile("pushal\n\t"
                 "movw %%sp, %%cs:saved_stack_pointer\n\t"
                 "movw $0x4b00, %%ax\n\t"
                 "int $0x21\n\t"
                 "movw %%cs, %%bx\n\t"
                 "movw %%bx, %%ss\n\t"
                 "movzwl %%cs:saved_stack_pointer, %%esp\n\t"
                 "movw %%bx, %%ds\n\t"
                 "movw %%bx, %%es\n\t"
                 "sbbw %%bx, %%bx\n\t"
                 "movw %%bx, %%cs:saved_stack_pointer\n\t"
                 "popal\n\t"
                 "movw %%cs:saved_stack_pointer, %0"
                 : "=r"(failed)
                 : "d"(offset_of(program)), "b"(offset_of(&parameters))
                 : "memory", "cc");
    return failed == 0;
}

int program_status()
{
    dos_registers registers;
    registers.ax = 0x4d00;
    call_dos(registers);
    return registers.ax & 0xff;
}

unsigned decimal(const char* text)
{
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned>(*text - '0');
    return value;
}

// The tail DOS hands on: a length byte, the arguments each behind a space,
// and a CR.
void build_command_tail(char* const* arguments, bool ctrl_z)
{
    std::size_t length = 0;
    for (; *arguments != nullptr; ++arguments) {
        command_tail[1 + length++] = ' ';
        for (const char* byte = *arguments; *byte != '\0' && length < 126; ++byte)
            command_tail[1 + length++] = ctrl_z && *byte == '~' ? '\x1a' : *byte;
    }
    command_tail[0] = static_cast<char>(length);
    command_tail[1 + length] = '\r';
}

}  // namespace

int main(int, char* arguments[])
{
    std::uint16_t paragraphs = 0;
    bool ctrl_z = false;
    const char* keys = nullptr;
    ++arguments;
    for (; *arguments != nullptr && (*arguments)[0] == '/'; ++arguments) {
        const char* option = *arguments;
        if (option[1] == 'K')
            paragraphs = static_cast<std::uint16_t>(decimal(option + 2) * 64);
        else if (option[1] == 'P')
            paragraphs = static_cast<std::uint16_t>(decimal(option + 2));
        else if (option[1] == '2')
            answer_as_dos_2 = 1;
        else if (option[1] == 'W')
            refuse_output_writes = 1;
        else if (option[1] == 'Z')
            ctrl_z = true;
        else if (option[1] == 'T')
            keys = option + 2;
    }
    if (*arguments == nullptr)
        return static_cast<int>(loader_failure::not_set_up);
    const char* program = *arguments++;
    build_command_tail(arguments, ctrl_z);

    if (keys != nullptr) {
        if (!move_key_buffer() || !type_keys(read_file(keys)))
            return static_cast<int>(loader_failure::not_set_up);
        keep_screen_rows = 1;
    }
    memory_layout layout;
    if (paragraphs != 0 && !lay_out_memory(paragraphs, layout))
        return static_cast<int>(loader_failure::not_set_up);

    previous_dos_vector = dos_vector();
    set_dos_vector(static_cast<std::uint32_t>(own_segment()) << 16
                   | offset_of(reinterpret_cast<const void*>(&dos_hook)));
    const bool started = start_program(program);
    set_dos_vector(previous_dos_vector);
    if (keys != nullptr) {
        place_key_buffer(STANDARD_KEY_BUFFER, STANDARD_KEY_BUFFER_END);
        write_screen_log();
    }
    if (!started)
        return static_cast<int>(loader_failure::start_refused);
    const int status = program_status();

    if (paragraphs != 0) {
        const bool guarded = guard_intact(layout);
        release_layout(layout);
        if (!guarded)
            return static_cast<int>(loader_failure::guard_damaged);
    }
    if (!memory_chain_intact())
        return static_cast<int>(loader_failure::memory_chain_broken);
    return status;
}
