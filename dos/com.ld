/* A tiny-model .COM: one segment, loaded at offset 100h behind the program
   segment prefix. Code, read-only data and data are stored in the file; the
   zero-initialised data is not, and the start-up clears it. Then come the
   arena of the stream buffers and the stack, whose top is the end of all the
   memory a run needs: the start-up refuses a smaller block and gives the
   rest of a larger one back to DOS. */
ENTRY(_start)

/* The four stream buffers of a run: two for reading of 512 bytes, with the
   79 of a line that a load ended inside before them and a piece's 80 behind
   them (each rounded up to a word by the arena), two for writing of 1024
   (512 bytes of text and a CR for each of them). */
ARENA_SIZE = 2 * 672 + 2 * 1024;
/* The deepest call chain takes about 2.6 KB by -fstack-usage (writing a
   record), and no run in the emulator took more than 2.4 KB; the rest is a
   margin for DOS and the interrupt handlers that run on the program's
   stack. */
STACK_SIZE = 0x1000;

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
    __heap_limit = __heap_start + ARENA_SIZE;
    __stack_top = ALIGN(__heap_limit + STACK_SIZE, 16);
    /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.debug*) }
}

/* The need in paragraphs, for DOS, and in KB as two digits, for the message
   that refuses a smaller block. */
__memory_paragraphs = __stack_top / 16;
__memory_kb = (__stack_top + 1023) / 1024;
__memory_kb_tens = 48 + __memory_kb / 10;
__memory_kb_ones = 48 + __memory_kb % 10;

/* No start-up code runs constructors: there must be none to run. */
ASSERT(SIZEOF(.init_array) == 0, "a global object needs a constructor")
ASSERT(__stack_top < 0x10000, "the program and its memory do not fit in one segment")
ASSERT(__memory_kb < 100, "the memory message has room for two digits")
