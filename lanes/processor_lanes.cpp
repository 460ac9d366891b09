// The lane query: which vector lane forms this processor can run.
//
// On x86-64 a form needs two things: the processor's instructions, which
// CPUID leaf 7 lists, and an operating system that saves the wider
// registers when it switches threads, which XCR0 tells (read with XGETBV,
// itself usable only where CPUID leaf 1 shows OSXSAVE). XCR0 bits 1 and 2
// are the SSE and YMM state; bits 5, 6 and 7 the opmask registers and the
// two halves of the ZMM state. A processor with the instructions under a
// system that does not save their registers must not use them: the first
// thread switch would corrupt them.
//
// On 64-bit ARM, NEON is part of the architecture: every processor has it.
#include <cstdint>

#include "lanes/lanes.h"

#if QUEX_LANES_X86

#include <cpuid.h>

namespace {

constexpr unsigned leaf1_ecx_osxsave = 1u << 27;
constexpr unsigned leaf1_ecx_avx = 1u << 28;
constexpr unsigned leaf7_ebx_avx2 = 1u << 5;
constexpr unsigned leaf7_ebx_avx512f = 1u << 16;

constexpr std::uint64_t xcr0_sse_ymm = 0x06;
constexpr std::uint64_t xcr0_opmask_zmm = 0xE0;

// XGETBV by its encoding, so that this file needs no instruction set of
// its own.
std::uint64_t read_xcr0()
{
    std::uint32_t low;
    std::uint32_t high;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}

}  // namespace

int lanes_of_x86_features(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0)
{
    if ((leaf1_ecx & leaf1_ecx_osxsave) == 0 || (leaf1_ecx & leaf1_ecx_avx) == 0)
        return 1;
    if ((xcr0 & xcr0_sse_ymm) != xcr0_sse_ymm || (leaf7_ebx & leaf7_ebx_avx2) == 0)
        return 1;
    // The 16-lane form is compiled for AVX-512F, which takes AVX2 with it.
    if ((leaf7_ebx & leaf7_ebx_avx512f) != 0 && (xcr0 & xcr0_opmask_zmm) == xcr0_opmask_zmm)
        return 16;
    return 8;
}

int processor_lanes()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const std::uint32_t leaf1_ecx = ecx;
    // XGETBV itself faults where the system has not enabled it.
    const std::uint64_t xcr0 = (leaf1_ecx & leaf1_ecx_osxsave) != 0 ? read_xcr0() : 0;
    std::uint32_t leaf7_ebx = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        leaf7_ebx = ebx;
    }
    return lanes_of_x86_features(leaf1_ecx, leaf7_ebx, xcr0);
}

#elif QUEX_LANES_NEON

int processor_lanes()
{
    return 4;
}

#else

int processor_lanes()
{
    return 1;
}

#endif
