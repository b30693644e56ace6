# A program whose clocks are counted by hand, to check bench/dos_clocks:
# assembled as 32-bit code, run once under callgrind and costed in its
# 16-bit form. Each line gives its 386DX and 486DX clocks for one pass; the
# 16-bit form's 66h and 67h prefixes (marked) cost the 486 a clock each and
# the 386 nothing but a component of a jump's target (m). The loop runs three
# times; callgrind counts no block that the program ends in.
# Totals: 832 clocks on the 386DX, 645 on the 486DX, 142 emulator cycles
# (one an instruction, one a REP step: 22 and 25 steps a pass, and one).
# bench/dos_clocks_check.sh compares them with the tool's. A search of a
# count of 0 is not among them: callgrind records it as it records one that
# stops at its first byte, and the path searches no count of 0.
    .text
    .globl _start
_start:
    mov $3, %ebp          # 66            2    2
1:
    mov $buf, %edi        # 66            2    2
    mov $10, %al          #               2    1
    mov $20, %ecx         # 66            2    2
    repne scasb           # LF at 9      85   57   5+8*10, 7+5*10
    mov $buf, %edi        # 66            2    2
    mov $0x7f, %al        #               2    1
    mov $8, %ecx          # 66            2    2
    repne scasb           # runs out     69   47   5+8*8, 7+5*8
    mov $buf, %edi        # 66            2    2
    mov $97, %al          #               2    1
    mov $4, %ecx          # 66            2    2
    repne scasb           # first byte   13   12   5+8, 7+5
    mov $buf, %esi        # 66            2    2
    mov $dst, %edi        # 66            2    2
    mov $5, %ecx          # 66            2    2
    rep movsl             # 66           25   28   5+4*5, 12+3*5+1
    xor %ecx, %ecx        # 66            2    2
    rep movsb             # count 0       5    5
    mov $1, %ecx          # 66            2    2
    rep movsb             #               9   15   5+4, 12+3
    mov $dst, %ebx        # 66            2    2
    add (%ebx), %eax      # 66 67         6    4
    mov %eax, 4(%ebx)     # 66 67         2    3
    call add_one          # 66, m 2       9    4   7+m, 3+1
    dec %ebp              # 66            2    2
    jnz 1b                # m 3          10    3   taken 7+m, 3; not taken 3, 1
    mov $1, %eax          # not counted
    xor %ebx, %ebx
    int $0x80

add_one:
    inc %eax              # 66            2    2
    ret                   # 66, m 2      12    6   10+m, 5+1

    .data
buf:
    .ascii "abcdefghi\nabcdefghijklmnopqrstuvwxyz"
dst:
    .space 64
