// The lane machinery that both engines share, and the query that says
// which of their lane forms this processor can run. The frame that every
// vector form puts around its rounds is lanes/frame.h; the operations of
// each instruction set are lanes/avx512.h, lanes/avx2.h and lanes/neon.h.
// Like the engines, this room touches nothing but memory and the
// processor's own registers.
#pragma once

#include <cstdint>

// The widest lane form of this build that the processor and its operating
// system can run: 16 (AVX-512F, with the system saving the ZMM state), 8
// (AVX2, with the system saving the YMM state), 4 (NEON) or 1 (none: the
// portable form). Every form of a smaller width that the build has runs
// too. The lane forms of MD5 and MD4 follow the same answer.
int processor_lanes();
#if QUEX_LANES_X86
// processor_lanes' answer from what an x86-64 processor reports: ecx of
// CPUID leaf 1, ebx of leaf 7 (0 where there is no leaf 7) and XCR0 (0
// where leaf 1 does not show OSXSAVE, since XGETBV would fault).
int lanes_of_x86_features(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0);
#endif
