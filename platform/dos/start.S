/*
 * Start-up code of the MS-DOS build, and the doors to the system.
 *
 * dos_start runs first, with DS = ES = the program segment prefix and
 * SS:SP as the header gave them (the data segment, top of the stack). It
 * tests the processor in 8086 instructions, since everything after that
 * test is 80386 code; on an 8086 or 80286 it writes a message to standard
 * error and ends with status 2. The class that it found is kept in
 * dos_processor_class, which processor_class answers: the processor is
 * tested once per run. Then it sets DS = ES = SS, clears the bss, fills
 * the stack with a pattern (so that a build can measure how deep it
 * went), builds the argument vector in dos_prepare_run and calls main, and
 * ends through exit with main's result.
 *
 * dos_interrupt and dos_far_copy are the only ways of the C++ code to the
 * system's services and to memory outside the data segment; it has no
 * assembly of its own. The handlers for INT 23h and INT 24h are here too,
 * with their installation.
 */
#if !defined(QUEX_REAL_MODE)
#error "real-mode code: build it with the MS-DOS toolchain file"
#endif

#define STACK_FILL 0x5A

    .section .text.dos_start, "ax", @progbits

/* Only 8086 instructions until the processor has been found to be an
 * 80386 or later. */
    .code16
    .globl  dos_start
dos_start:
    cld
    pushf
    pop     %bx                 /* FLAGS as found */
    mov     %bx, %ax
    and     $0x0FFF, %ax        /* bits 12-15 cleared */
    push    %ax
    popf
    pushf
    pop     %ax                 /* first reading */
    mov     %ax, %dx
    or      $0xF000, %dx        /* bits 12-15 set */
    push    %dx
    popf
    pushf
    pop     %dx                 /* second reading */
    push    %bx
    popf                        /* FLAGS as found again */
#if defined(QUEX_PRETEND_FLAGS_FIRST)
    /* The tests' builds of the refusal: readings of a processor that
     * DOSBox cannot be. */
    mov     $QUEX_PRETEND_FLAGS_FIRST, %ax
    mov     $QUEX_PRETEND_FLAGS_SECOND, %dx
#endif
    call    dos_flags_class
    cmp     $3, %ax
    je      processor_ok

    push    %cs
    pop     %ds
    mov     $0x4000, %ax        /* write to handle 2 */
    mov     $2, %bx
    mov     $refusal_text, %dx
    mov     $refusal_end - refusal_text, %cx
    int     $0x21
    mov     $0x4C02, %ax        /* exit, status 2 */
    int     $0x21

refusal_text:
    .ascii  "quex: this program needs an 80386 or later processor\r\n"
refusal_end:

/* The processor class from the two readings of FLAGS: AX after bits
 * 12-15 were cleared, DX after they were set. Answers in AX: 0 when the
 * first reading holds all four at 1 (8086), 2 when the second holds all
 * four at 0 (80286 in real mode), else 3. Changes nothing else. */
    .globl  dos_flags_class
dos_flags_class:
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      1f
    test    $0xF000, %dx
    jz      2f
    mov     $3, %ax
    ret
1:  xor     %ax, %ax
    ret
2:  mov     $2, %ax
    ret

/* From here on the code is GCC's: 80386 instructions, 32-bit calls. */
    .code16gcc
processor_ok:
    movw    %ax, %si            /* the class found: processor_class's answer */
    movw    %es, %bx            /* the program segment prefix */
    movw    %ss, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movl    $dos_stack_top, %esp
    xorl    %ebp, %ebp

    movw    $dos_bss_start, %di
    movw    $dos_bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    movw    $dos_stack_bottom, %di
    movw    $dos_stack_top, %cx
    subw    %di, %cx
    movb    $STACK_FILL, %al
    rep stosb

    movw    %bx, dos_psp_segment
    movw    %ds, dos_data_segment
    movzwl  %si, %esi
    movl    %esi, dos_processor_class
    calll   dos_prepare_run     /* argc; the vector in dos_argv */
    pushl   dos_argv
    pushl   %eax
    calll   main
    pushl   %eax
    calll   exit

    .text

/* void dos_interrupt(int number, const dos_registers* in, dos_registers* out)
 * INT number (0x21, or 0x1A for the BIOS clock) with the registers of in;
 * the registers and FLAGS that it returns go to out. The record: ax, bx,
 * cx, dx, si, di, ds, es, flags, 16 bits each. The stack is addressed
 * from ESP alone after the call, as DOS may give back other registers
 * changed (a program run by function 4Bh may leave anything but SS:SP).
 * Any other number is refused: out is in with AX = 1 (invalid function)
 * and the carry flag set, and no interrupt is issued. */
    .globl  dos_interrupt
dos_interrupt:
    cmpl    $0x21, 4(%esp)
    je      dos_interrupt_served
    cmpl    $0x1A, 4(%esp)
    je      dos_interrupt_served
    pushl   %esi
    pushl   %edi
    /* 0 edi, 4 esi, 8 return, 12 number, 16 in, 20 out */
    movl    16(%esp), %esi
    movl    20(%esp), %edi
    xorl    %ecx, %ecx
1:  movw    (%esi,%ecx,2), %ax
    movw    %ax, (%edi,%ecx,2)
    incl    %ecx
    cmpl    $9, %ecx
    jb      1b
    movw    $1, 0(%edi)
    movw    $1, 16(%edi)        /* FLAGS: carry */
    popl    %edi
    popl    %esi
    retl

dos_interrupt_served:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushw   %ds
    pushw   %es
    /* 0 es, 2 ds, 4 edi, 8 esi, 12 ebx, 16 ebp, 20 return, 24 number,
     * 28 in, 32 out */
    movl    28(%esp), %eax
    movw    2(%eax), %bx
    movw    4(%eax), %cx
    movw    6(%eax), %dx
    movw    8(%eax), %si
    movw    10(%eax), %di
    movw    14(%eax), %es
    pushw   12(%eax)
    movw    0(%eax), %ax
    cmpb    $0x1A, 26(%esp)
    popw    %ds                 /* leaves the flags of the comparison */
    je      1f
    int     $0x21
    jmp     2f
1:  int     $0x1A
2:  pushfw
    pushw   %ds
    pushw   %ax
    movw    %ss, %ax
    movw    %ax, %ds
    movzwl  %sp, %esp
    movl    38(%esp), %eax
    popw    0(%eax)
    popw    12(%eax)
    popw    16(%eax)
    movw    %bx, 2(%eax)
    movw    %cx, 4(%eax)
    movw    %dx, 6(%eax)
    movw    %si, 8(%eax)
    movw    %di, 10(%eax)
    movw    %es, 14(%eax)
    popw    %es
    popw    %ds
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

/* void dos_far_copy(void* to, unsigned segment, unsigned offset, unsigned count)
 * Copies count bytes from segment:offset into the data segment. */
    .globl  dos_far_copy
dos_far_copy:
    pushl   %esi
    pushl   %edi
    pushw   %ds
    /* 0 ds, 2 edi, 6 esi, 10 return, 14 to, 18 segment, 22 offset, 26 count */
    movl    14(%esp), %edi
    movl    22(%esp), %esi
    movl    26(%esp), %ecx
    movw    18(%esp), %ds
    cld
    rep movsb
    popw    %ds
    popl    %edi
    popl    %esi
    retl

/* The run's handlers for Ctrl-Break (INT 23h) and for the critical-error
 * prompt (INT 24h). DOS calls either inside one of the program's own
 * INT 21h calls, on the program's stack, with DS anything: INT 23h at the
 * entry of the call, where any DOS function may be used, INT 24h in the
 * middle of DOS's own work, where no file may be written. What they need
 * is kept in the code segment: the data segment and the vectors found at
 * the installation, which DOS itself puts back when the program ends (it
 * keeps them in the program segment prefix). */
    .code16
handler_data_segment:
    .word   0
previous_break:
    .long   0
previous_critical:
    .long   0

/* INT 23h: the whole lines of standard output's buffer are written out
 * (dos_end_of_run_flush, which also gives back the vectors), then the
 * handler returns as DOS asks a handler to that wants the program ended:
 * a far return with the carry flag set. DOS then ends it as it ends it on
 * Ctrl-C. */
break_handler:
    pushal
    pushw   %ds
    pushw   %es
    movw    %cs:handler_data_segment, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ss, %bx
    cmpw    %ax, %bx            /* the C++ code needs SS = DS */
    jne     1f
    movzwl  %sp, %esp
    cld
    calll   dos_end_of_run_flush
1:  popw    %es
    popw    %ds
    popal
    stc
    lretw                       /* FLAGS stay on the stack: "end it" */

/* INT 24h: the handler found at the installation asks the user (Abort,
 * Retry, Ignore, Fail). Ignore, Retry and Fail go back to DOS as given.
 * For Abort the program must not end inside DOS with its output still
 * buffered, and no file may be written from here; where DOS allows the
 * answer Fail (bit 3 of AH), the handler gives DOS that answer instead
 * and notes the abort in dos_abort_asked. The call then fails, and the
 * run-time ends the run as soon as it is back. */
critical_handler:
    pushw   %ax                 /* AH: the answers that DOS allows */
    pushfw
    lcallw  *%cs:previous_critical
    pushw   %bp
    movw    %sp, %bp
    cmpb    $2, %al
    jne     1f
    testb   $0x08, 3(%bp)
    jz      1f
    pushw   %ds
    pushw   %cs:handler_data_segment
    popw    %ds
    movb    $1, dos_abort_asked
    popw    %ds
    movb    $3, %al             /* Fail */
1:  popw    %bp
    addw    $2, %sp
    iret

    .code16gcc

/* void dos_install_handlers(void): points INT 23h and INT 24h at the
 * handlers above, keeping the vectors found. */
    .globl  dos_install_handlers
dos_install_handlers:
    pushl   %ebx
    pushw   %es
    movw    %ds, %cs:handler_data_segment
    movw    $0x3523, %ax
    int     $0x21
    movw    %bx, %cs:previous_break
    movw    %es, %cs:previous_break+2
    movw    $0x3524, %ax
    int     $0x21
    movw    %bx, %cs:previous_critical
    movw    %es, %cs:previous_critical+2
    pushw   %ds
    pushw   %cs
    popw    %ds
    movw    $0x2523, %ax
    movw    $break_handler, %dx
    int     $0x21
    movw    $0x2524, %ax
    movw    $critical_handler, %dx
    int     $0x21
    popw    %ds
    popw    %es
    popl    %ebx
    retl

/* void dos_restore_handlers(void): gives INT 23h and INT 24h back the
 * vectors found by dos_install_handlers; nothing before it ran. */
    .globl  dos_restore_handlers
dos_restore_handlers:
    cmpw    $0, %cs:handler_data_segment
    je      1f
    pushw   %ds
    movw    $0x2523, %ax
    ldsw    %cs:previous_break, %dx
    int     $0x21
    movw    $0x2524, %ax
    ldsw    %cs:previous_critical, %dx
    int     $0x21
    popw    %ds
1:  retl

/* int dos_classify_flags(unsigned first, unsigned second): the start-up
 * code's decision on two readings of FLAGS, for its tests. */
    .globl  dos_classify_flags
dos_classify_flags:
    movl    4(%esp), %eax
    movl    8(%esp), %edx
    callw   dos_flags_class
    movzwl  %ax, %eax
    retl

    .data
    .globl  dos_processor_class
    .p2align 2
dos_processor_class:
    .long   0

    .section .note.GNU-stack, "", @progbits
