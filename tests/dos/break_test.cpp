// Linked into QUEXBRK.EXE and QUEXABT.EXE: quex, with every call of
// dos_interrupt passing through here first (the link's --wrap). At the
// entry of the fourth open (the first is the self-check's, so this is the
// third file's) this stands in for DOS at the two moments that
// end a run from inside one of its calls:
//   QUEXBRK (QUEX_TEST_CTRL_BREAK): DOS has seen Ctrl-Break and issues
//     INT 23h, as its Ctrl-C path does: carry clear, the program's stack.
//     A handler that comes back with IRET, or with a far return and the
//     carry flag clear, has the call carried out; one that comes back with
//     a far return and the carry flag set has the program ended, here
//     with status 35 (DOS would give status 0 and the Ctrl-C end). Where
//     INT 23h does not lead into quex, it ends the program with status 99.
//   QUEXABT: the drive is not ready, and DOS issues INT 24h with Abort,
//     Retry, Ignore and Fail allowed. The handler that quex finds at its
//     start answers Abort, as a user would. Fail makes the call fail with
//     error 83, Retry and Ignore have it carried out, and Abort ends the
//     program with status 36 (DOS would give status 0 and the
//     critical-error end).
// With QUEX_TEST_AT_OUTPUT_WRITE=N the moment is the entry of the Nth
// write to standard output instead: the first, which exit makes to write
// out the buffer of a short report (QUEXBRKW), or the second, a block's
// write in the middle of a long one (QUEXBRKB, QUEXABTB).
// Either way, the whole lines that standard output held before the call
// must be in the file, and nothing after them: no line is left cut. Whichever way the program ends, the
// deepest use of its stack is reported first (stack_report.cpp).
#include <cstdint>

#include "platform/dos/system.h"

extern "C" {
void __real_dos_interrupt(int number, const dos_registers* in, dos_registers* out);
void __real_dos_install_handlers();
void dos_before_exit(int status);
}

namespace {

#if defined(QUEX_TEST_AT_OUTPUT_WRITE)
int writes = 0;
#else
int opens = 0;
#endif

[[noreturn]] void end_program(std::uint8_t status)
{
    dos_before_exit(status);
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = static_cast<std::uint16_t>(0x4C00 | status);
    for (;;)
        __real_dos_interrupt(0x21, &in, &out);
}

#if defined(QUEX_TEST_CTRL_BREAK)

// 1 when INT 23h leads into this program's code. DOSBox's own handler
// ends the batch file of the tests and leaves its shell waiting for a
// key, so without a handler of quex the run ends here, with status 99.
int break_handler_installed()
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3523;
    __real_dos_interrupt(0x21, &in, &out);
    std::uint16_t code_segment;
    __asm__("movw %%cs, %0" : "=r"(code_segment));
    return out.es == code_segment ? 1 : 0;
}

// 1 when the handler asked for the end: a far return (one word of FLAGS
// left on the stack) with the carry flag set.
int issue_break()
{
    std::uint16_t before;
    std::uint16_t after;
    std::uint8_t carry;
    __asm__ volatile("movw %%sp, %%cx\n\t"
                     "clc\n\t"
                     "int $0x23\n\t"
                     "setc %%al\n\t"
                     "movw %%sp, %%dx\n\t"
                     "movw %%cx, %%sp"
                     : "=c"(before), "=d"(after), "=a"(carry)
                     :
                     : "memory", "cc");
    return after != before && carry != 0 ? 1 : 0;
}

#else

// The answer of the INT 24h handler, AL.
std::uint8_t issue_critical_error()
{
    std::uint16_t ax = 0x3802;  // Fail, Retry and Ignore allowed; drive C:
    __asm__ volatile("pushw %%bp\n\t"
                     "movw $2, %%di\n\t"  // drive not ready
                     "xorw %%bp, %%bp\n\t"
                     "xorw %%si, %%si\n\t"
                     "int $0x24\n\t"
                     "popw %%bp"
                     : "+a"(ax)
                     :
                     : "di", "si", "memory", "cc");
    return static_cast<std::uint8_t>(ax);
}

#endif

}  // namespace

#if !defined(QUEX_TEST_CTRL_BREAK)
// The handler that quex finds at its start: the user's answer is Abort.
__asm__(".pushsection .text.answer_abort, \"ax\", @progbits\n"
        ".code16\n"
        "answer_abort:\n"
        "    movb $2, %al\n"
        "    iret\n"
        ".code16gcc\n"
        ".popsection\n");
#endif

extern "C" {

void __wrap_dos_install_handlers()
{
#if !defined(QUEX_TEST_CTRL_BREAK)
    std::uint16_t code_segment;
    __asm__("movw %%cs, %0" : "=r"(code_segment));
    std::uint16_t stub;
    __asm__("movw $answer_abort, %0" : "=r"(stub));
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x2524;
    in.ds = code_segment;
    in.dx = stub;
    __real_dos_interrupt(0x21, &in, &out);
#endif
    __real_dos_install_handlers();
}

void __wrap_dos_interrupt(int number, const dos_registers* in, dos_registers* out)
{
    if (number == 0x21 && (in->ax >> 8) == 0x4C)
        dos_before_exit(in->ax & 0xFF);
#if defined(QUEX_TEST_AT_OUTPUT_WRITE)
    const bool now = number == 0x21 && (in->ax >> 8) == 0x40 && in->bx == 1 &&
                     ++writes == QUEX_TEST_AT_OUTPUT_WRITE;
#else
    const bool now = number == 0x21 && (in->ax >> 8) == 0x3D && ++opens == 4;
#endif
    if (now) {
#if defined(QUEX_TEST_CTRL_BREAK)
        if (break_handler_installed() == 0)
            end_program(99);
        if (issue_break() != 0)
            end_program(35);
#else
        switch (issue_critical_error()) {
        case 2:
            end_program(36);
        case 3:
            *out = *in;
            out->ax = 83;
            out->flags = dos_carry_flag;
            return;
        default:
            break;
        }
#endif
    }
    __real_dos_interrupt(number, in, out);
}
}
