/* A tiny-model .COM: one segment, loaded at offset 100h behind the program
   segment prefix. Code, read-only data and data are stored in the file; the
   zero-initialised data is not, and the start-up clears it. Then come the
   arena of the stream buffers and, at the top of the segment, the stack. */
ENTRY(_start)

STACK_RESERVE = 0x2000;

SECTIONS
{
    . = 0x100;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __heap_start = ALIGN(2);
    __heap_limit = 0x10000 - STACK_RESERVE;
    /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.debug*) }
}

/* No start-up code runs constructors: there must be none to run. */
ASSERT(SIZEOF(.init_array) == 0, "a global object needs a constructor")
/* Room for the four stream buffers of a run between the data and the stack:
   two for reading of 512 bytes, with the 79 of a line that a load ended
   inside before them and a piece's 80 behind them, two for writing of 1024
   (512 bytes of text and a CR for each of them). */
ASSERT(__heap_start + 2 * (79 + 512 + 80) + 2 * 1024 <= __heap_limit, "the program leaves no room for its buffers")
