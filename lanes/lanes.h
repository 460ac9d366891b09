// What the engines' lane forms share about the processor: the features a
// form may need, and the query that says which of them this processor and
// its system have. The frame that every vector form puts around its rounds
// is lanes/frame.h; the operations of each instruction set are
// lanes/avx512.h, lanes/avx2.h, lanes/neon.h, lanes/four.h and
// lanes/scalar.h. Each engine lists its own forms (engine/digest_engine.h
// gives the rows). Like the engines, this room touches nothing but memory
// and the processor's own registers, and it knows no engine.
#pragma once

#include <cstdint>

// What a lane form may need of the processor and its operating system,
// one bit each: the instructions, with the system saving their registers
// when it switches threads (a processor with the instructions under a
// system that does not save their registers must not use them: the first
// thread switch would corrupt them).
enum : std::uint32_t {
    lane_feature_avx2 = 1u << 0,     // AVX2, the YMM state saved
    lane_feature_avx512f = 1u << 1,  // AVX-512F, the opmask and ZMM state saved
    lane_feature_neon = 1u << 2,     // Advanced SIMD, on every 64-bit ARM
};

// The lane features of this processor and its operating system.
std::uint32_t processor_lane_features();

#if QUEX_LANES_X86
// How the x86-64 query reads the processor, so that a test can stand in
// for it: CPUID of a leaf (subleaf 0) into eax, ebx, ecx, edx, and XGETBV
// of XCR0, which faults unless CPUID leaf 1 shows OSXSAVE.
struct x86_reader {
    void (*cpuid)(std::uint32_t leaf, std::uint32_t* registers);
    std::uint64_t (*xgetbv)();
};
// The lane features that the reader's processor reports: CPUID leaf 1
// (AVX, OSXSAVE), leaf 7 where leaf 0 says it exists (AVX2, AVX-512F) and
// XCR0 (which states the system saves), read only where OSXSAVE allows.
std::uint32_t lane_features_of_x86(const x86_reader* reader);
#endif
