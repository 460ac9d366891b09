// The lane query: which vector lane forms this processor can run.
//
// On x86-64 a form needs two things: the processor's instructions, which
// CPUID leaf 7 lists, and an operating system that saves the wider
// registers when it switches threads, which XCR0 tells (read with XGETBV,
// itself usable only where CPUID leaf 1 shows OSXSAVE). XCR0 bits 1 and 2
// are the SSE and YMM state; bits 5, 6 and 7 the opmask registers and the
// two halves of the ZMM state.
//
// On 64-bit ARM, NEON is part of the architecture: every processor has it.
#include <cstdint>

#include "lanes/lanes.h"

#if QUEX_LANES_X86

#include <cpuid.h>

namespace {

constexpr std::uint32_t leaf1_ecx_osxsave = 1u << 27;
constexpr std::uint32_t leaf1_ecx_avx = 1u << 28;
constexpr std::uint32_t leaf7_ebx_avx2 = 1u << 5;
constexpr std::uint32_t leaf7_ebx_avx512f = 1u << 16;

constexpr std::uint64_t xcr0_sse_ymm = 0x06;
constexpr std::uint64_t xcr0_opmask_zmm = 0xE0;

void read_cpuid(std::uint32_t leaf, std::uint32_t* registers)
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
    registers[0] = eax;
    registers[1] = ebx;
    registers[2] = ecx;
    registers[3] = edx;
}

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

std::uint32_t lane_features_of_x86(const x86_reader* reader)
{
    std::uint32_t registers[4];
    reader->cpuid(0, registers);
    const std::uint32_t max_leaf = registers[0];
    reader->cpuid(1, registers);
    const std::uint32_t leaf1_ecx = registers[2];
    // XGETBV itself faults where the system has not enabled it, and then
    // the system saves no wider state: no vector form runs.
    if ((leaf1_ecx & leaf1_ecx_osxsave) == 0 || (leaf1_ecx & leaf1_ecx_avx) == 0)
        return 0;
    const std::uint64_t xcr0 = reader->xgetbv();
    std::uint32_t leaf7_ebx = 0;
    if (max_leaf >= 7) {
        reader->cpuid(7, registers);
        leaf7_ebx = registers[1];
    }
    if ((xcr0 & xcr0_sse_ymm) != xcr0_sse_ymm)
        return 0;
    std::uint32_t features = 0;
    if ((leaf7_ebx & leaf7_ebx_avx2) != 0)
        features |= lane_feature_avx2;
    if ((leaf7_ebx & leaf7_ebx_avx512f) != 0 && (xcr0 & xcr0_opmask_zmm) == xcr0_opmask_zmm)
        features |= lane_feature_avx512f;
    return features;
}

std::uint32_t processor_lane_features()
{
    const x86_reader processor = {read_cpuid, read_xcr0};
    return lane_features_of_x86(&processor);
}

#elif QUEX_LANES_NEON

std::uint32_t processor_lane_features()
{
    return lane_feature_neon;
}

#else

std::uint32_t processor_lane_features()
{
    return 0;
}

#endif
