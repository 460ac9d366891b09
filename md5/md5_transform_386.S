/*
 * md5_transform_386 for 32-bit x86, in the 80386's own instructions.
 *
 *   void md5_transform_386(uint32_t* words, const uint8_t* block)
 *
 * cdecl: both arguments on the stack, eax, ecx and edx free to use, ebx,
 * esi, edi and ebp to be given back as they came.
 *
 * The seven registers hold everything the 64 steps need:
 *
 *   eax  a      ebx  b      ecx  c      edx  d
 *   edi  t      ebp  u      esi  the block's address
 *
 * so a step touches memory only to read its message word, one 32-bit load
 * at a fixed displacement from esi (the 80386 loads from any byte address,
 * so the block needs no alignment). The stack holds the four saved
 * registers and the two arguments, and nothing else: the chaining words'
 * address is read from the arguments again at the end. The tests
 * disassemble this routine and hold it to that.
 *
 * Each step adds its message word and its constant to w first, since
 * neither depends on x, the word that the step before has just made; the
 * function value, the rotation and the last addition then follow x. The
 * sum is the same in any order, and the chain from one step to the next is
 * two additions shorter.
 */
#if defined(__i386__) && defined(__ELF__)

#if QUEX_REAL_MODE
/* The MS-DOS build runs it in a 16-bit code segment, called by GCC's -m16
 * code with 32-bit return addresses: .code16gcc gives every instruction
 * below its 32-bit operands and addresses, and ret its 32-bit pop. */
    .code16gcc
#endif

/* w: the target; x, y, z: the other three words, in the step's order;
 * k: the message word; s: the rotation; T: the constant. */

/* F: t = x AND y; u = (NOT x) AND z; t = t OR u */
.macro step_f w, x, y, z, k, s, T
    addl    4*\k(%esi), \w
    addl    $\T, \w
    movl    \x, %edi
    andl    \y, %edi
    movl    \x, %ebp
    notl    %ebp
    andl    \z, %ebp
    orl     %ebp, %edi
    addl    %edi, \w
    roll    $\s, \w
    addl    \x, \w
.endm

/* G: t = z AND x; u = (NOT z) AND y; t = t OR u */
.macro step_g w, x, y, z, k, s, T
    addl    4*\k(%esi), \w
    addl    $\T, \w
    movl    \z, %ebp
    notl    %ebp
    andl    \y, %ebp
    movl    \z, %edi
    andl    \x, %edi
    orl     %ebp, %edi
    addl    %edi, \w
    roll    $\s, \w
    addl    \x, \w
.endm

/* H: t = x XOR y; t = t XOR z */
.macro step_h w, x, y, z, k, s, T
    addl    4*\k(%esi), \w
    addl    $\T, \w
    movl    \x, %edi
    xorl    \y, %edi
    xorl    \z, %edi
    addl    %edi, \w
    roll    $\s, \w
    addl    \x, \w
.endm

/* I: t = NOT z; t = t OR x; t = t XOR y */
.macro step_i w, x, y, z, k, s, T
    addl    4*\k(%esi), \w
    addl    $\T, \w
    movl    \z, %edi
    notl    %edi
    orl     \x, %edi
    xorl    \y, %edi
    addl    %edi, \w
    roll    $\s, \w
    addl    \x, \w
.endm

/* Where the arguments lie once the four registers are saved. */
#define WORDS_ARGUMENT 20(%esp)
#define BLOCK_ARGUMENT 24(%esp)

    .text
    .globl  md5_transform_386
    .type   md5_transform_386, @function
    .p2align 4
md5_transform_386:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi

    movl    WORDS_ARGUMENT, %edi
    movl    BLOCK_ARGUMENT, %esi
    movl    0(%edi), %eax
    movl    4(%edi), %ebx
    movl    8(%edi), %ecx
    movl    12(%edi), %edx

    step_f  %eax, %ebx, %ecx, %edx,  0,  7, 0xd76aa478
    step_f  %edx, %eax, %ebx, %ecx,  1, 12, 0xe8c7b756
    step_f  %ecx, %edx, %eax, %ebx,  2, 17, 0x242070db
    step_f  %ebx, %ecx, %edx, %eax,  3, 22, 0xc1bdceee
    step_f  %eax, %ebx, %ecx, %edx,  4,  7, 0xf57c0faf
    step_f  %edx, %eax, %ebx, %ecx,  5, 12, 0x4787c62a
    step_f  %ecx, %edx, %eax, %ebx,  6, 17, 0xa8304613
    step_f  %ebx, %ecx, %edx, %eax,  7, 22, 0xfd469501
    step_f  %eax, %ebx, %ecx, %edx,  8,  7, 0x698098d8
    step_f  %edx, %eax, %ebx, %ecx,  9, 12, 0x8b44f7af
    step_f  %ecx, %edx, %eax, %ebx, 10, 17, 0xffff5bb1
    step_f  %ebx, %ecx, %edx, %eax, 11, 22, 0x895cd7be
    step_f  %eax, %ebx, %ecx, %edx, 12,  7, 0x6b901122
    step_f  %edx, %eax, %ebx, %ecx, 13, 12, 0xfd987193
    step_f  %ecx, %edx, %eax, %ebx, 14, 17, 0xa679438e
    step_f  %ebx, %ecx, %edx, %eax, 15, 22, 0x49b40821

    step_g  %eax, %ebx, %ecx, %edx,  1,  5, 0xf61e2562
    step_g  %edx, %eax, %ebx, %ecx,  6,  9, 0xc040b340
    step_g  %ecx, %edx, %eax, %ebx, 11, 14, 0x265e5a51
    step_g  %ebx, %ecx, %edx, %eax,  0, 20, 0xe9b6c7aa
    step_g  %eax, %ebx, %ecx, %edx,  5,  5, 0xd62f105d
    step_g  %edx, %eax, %ebx, %ecx, 10,  9, 0x02441453
    step_g  %ecx, %edx, %eax, %ebx, 15, 14, 0xd8a1e681
    step_g  %ebx, %ecx, %edx, %eax,  4, 20, 0xe7d3fbc8
    step_g  %eax, %ebx, %ecx, %edx,  9,  5, 0x21e1cde6
    step_g  %edx, %eax, %ebx, %ecx, 14,  9, 0xc33707d6
    step_g  %ecx, %edx, %eax, %ebx,  3, 14, 0xf4d50d87
    step_g  %ebx, %ecx, %edx, %eax,  8, 20, 0x455a14ed
    step_g  %eax, %ebx, %ecx, %edx, 13,  5, 0xa9e3e905
    step_g  %edx, %eax, %ebx, %ecx,  2,  9, 0xfcefa3f8
    step_g  %ecx, %edx, %eax, %ebx,  7, 14, 0x676f02d9
    step_g  %ebx, %ecx, %edx, %eax, 12, 20, 0x8d2a4c8a

    step_h  %eax, %ebx, %ecx, %edx,  5,  4, 0xfffa3942
    step_h  %edx, %eax, %ebx, %ecx,  8, 11, 0x8771f681
    step_h  %ecx, %edx, %eax, %ebx, 11, 16, 0x6d9d6122
    step_h  %ebx, %ecx, %edx, %eax, 14, 23, 0xfde5380c
    step_h  %eax, %ebx, %ecx, %edx,  1,  4, 0xa4beea44
    step_h  %edx, %eax, %ebx, %ecx,  4, 11, 0x4bdecfa9
    step_h  %ecx, %edx, %eax, %ebx,  7, 16, 0xf6bb4b60
    step_h  %ebx, %ecx, %edx, %eax, 10, 23, 0xbebfbc70
    step_h  %eax, %ebx, %ecx, %edx, 13,  4, 0x289b7ec6
    step_h  %edx, %eax, %ebx, %ecx,  0, 11, 0xeaa127fa
    step_h  %ecx, %edx, %eax, %ebx,  3, 16, 0xd4ef3085
    step_h  %ebx, %ecx, %edx, %eax,  6, 23, 0x04881d05
    step_h  %eax, %ebx, %ecx, %edx,  9,  4, 0xd9d4d039
    step_h  %edx, %eax, %ebx, %ecx, 12, 11, 0xe6db99e5
    step_h  %ecx, %edx, %eax, %ebx, 15, 16, 0x1fa27cf8
    step_h  %ebx, %ecx, %edx, %eax,  2, 23, 0xc4ac5665

    step_i  %eax, %ebx, %ecx, %edx,  0,  6, 0xf4292244
    step_i  %edx, %eax, %ebx, %ecx,  7, 10, 0x432aff97
    step_i  %ecx, %edx, %eax, %ebx, 14, 15, 0xab9423a7
    step_i  %ebx, %ecx, %edx, %eax,  5, 21, 0xfc93a039
    step_i  %eax, %ebx, %ecx, %edx, 12,  6, 0x655b59c3
    step_i  %edx, %eax, %ebx, %ecx,  3, 10, 0x8f0ccc92
    step_i  %ecx, %edx, %eax, %ebx, 10, 15, 0xffeff47d
    step_i  %ebx, %ecx, %edx, %eax,  1, 21, 0x85845dd1
    step_i  %eax, %ebx, %ecx, %edx,  8,  6, 0x6fa87e4f
    step_i  %edx, %eax, %ebx, %ecx, 15, 10, 0xfe2ce6e0
    step_i  %ecx, %edx, %eax, %ebx,  6, 15, 0xa3014314
    step_i  %ebx, %ecx, %edx, %eax, 13, 21, 0x4e0811a1
    step_i  %eax, %ebx, %ecx, %edx,  4,  6, 0xf7537e82
    step_i  %edx, %eax, %ebx, %ecx, 11, 10, 0xbd3af235
    step_i  %ecx, %edx, %eax, %ebx,  2, 15, 0x2ad7d2bb
    step_i  %ebx, %ecx, %edx, %eax,  9, 21, 0xeb86d391

    movl    WORDS_ARGUMENT, %edi
    addl    %eax, 0(%edi)
    addl    %ebx, 4(%edi)
    addl    %ecx, 8(%edi)
    addl    %edx, 12(%edi)

    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
    .size   md5_transform_386, . - md5_transform_386

#endif

/* No executable stack for the program that links this file. */
#if defined(__ELF__)
    .section .note.GNU-stack, "", @progbits
#endif
