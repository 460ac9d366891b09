// The lane forms of both engines, listed once, and the query that says
// which of them this processor can run. The frame that every vector form
// puts around its rounds is lanes/frame.h; the operations of each
// instruction set are lanes/avx512.h, lanes/avx2.h and lanes/neon.h. Like
// the engines, this room touches nothing but memory and the processor's
// own registers.
#pragma once

#include <cstdint>

#include "md4/md4.h"
#include "md5/md5.h"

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

// One row per lane form of this build: both engines' function and the
// width they share, and the features that must all be present.
struct lane_form {
    const char* name;  // "avx512", "avx2", "neon", "portable"
    int width;         // the lanes it fills at once; the run's lanes width
    std::uint32_t needs;
    md5_lanes_function md5;
    md4_lanes_function md4;
};

// The forms of this build, widest first; the last is the portable form,
// which needs nothing, one lane wide.
extern const lane_form lane_forms[];
extern const int lane_form_count;

// The first row of lane_forms whose needs features holds: the widest form
// that a processor with those features can run. Never null.
const lane_form* widest_lane_form(std::uint32_t features);
// The row of that name, or null where this build has no such form.
const lane_form* lane_form_named(const char* name);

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
