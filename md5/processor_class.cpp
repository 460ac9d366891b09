// The processor class query: whether bits 12-15 of FLAGS (the I/O
// privilege level and the nested-task bit) can be cleared and set.
// Processors before the 80286 hold them at 1, the 80286 in real mode holds
// them at 0, and the 80386 and later let a program change at least one of
// them. In user mode on a 32-bit or 64-bit system the privilege bits stay
// as they are, but the nested-task bit (14) still follows the write, so
// the answer there is cpu_386 too.
//
// Elsewhere md5_transform_386 is plain C++ and runs anywhere, so the
// answer is cpu_386 without a probe.
#include <cstdint>

#include "md5/md5.h"

#if QUEX_REAL_MODE

// MS-DOS: the start-up code has made this very test in 8086 instructions,
// before any 80386 code ran, and lets the program run only on an 80386 or
// later. Its answer is the answer: one decision per run.
extern "C" int dos_processor_class;

int processor_class()
{
    return dos_processor_class;
}

#elif (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

namespace {

constexpr std::uintptr_t flags_high_nibble = 0xF000;

// FLAGS is reached only through the stack. On x86-64 the compiler may keep
// locals in the 128 bytes below the stack pointer (the red zone), where a
// push would land, so the stack pointer steps past them first; lea leaves
// the arithmetic flags alone, so the value pushed is the value written.
#if defined(__x86_64__)

inline std::uintptr_t read_flags()
{
    std::uintptr_t value;
    __asm__ volatile("lea -128(%%rsp), %%rsp\n\t"
                     "pushfq\n\t"
                     "popq %0\n\t"
                     "lea 128(%%rsp), %%rsp"
                     : "=r"(value));
    return value;
}

inline void write_flags(std::uintptr_t value)
{
    __asm__ volatile("lea -128(%%rsp), %%rsp\n\t"
                     "pushq %0\n\t"
                     "popfq\n\t"
                     "lea 128(%%rsp), %%rsp"
                     :
                     : "r"(value)
                     : "cc");
}

#else

inline std::uintptr_t read_flags()
{
    std::uintptr_t value;
    __asm__ volatile("pushfl\n\t"
                     "popl %0"
                     : "=r"(value));
    return value;
}

inline void write_flags(std::uintptr_t value)
{
    __asm__ volatile("pushl %0\n\t"
                     "popfl"
                     :
                     : "r"(value)
                     : "cc");
}

#endif

}  // namespace

int processor_class()
{
    const std::uintptr_t saved = read_flags();

    write_flags(saved & ~flags_high_nibble);
    std::uintptr_t value = read_flags();
    if ((value & flags_high_nibble) == flags_high_nibble) {
        write_flags(saved);
        return cpu_8086;
    }

    write_flags(value | flags_high_nibble);
    value = read_flags();
    // FLAGS goes back as it was found: a nested-task bit left set would make
    // the next IRET of 32-bit code a return to another task.
    write_flags(saved);
    return (value & flags_high_nibble) == 0 ? cpu_286 : cpu_386;
}

#else

int processor_class()
{
    return cpu_386;
}

#endif
