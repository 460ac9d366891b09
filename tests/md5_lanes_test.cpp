// The MD5 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h), and the lane query.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lanes/lanes.h"
#include "lanes_suite.h"
#include "md5/md5.h"
#include "md5_engine.h"

namespace {

struct md5_lanes {
    using context = md5_context;
    using function = md5_lanes_function;
    using engine = md5_engine;
    static constexpr int max = md5_lanes_max;
    static constexpr auto portable = md5_lanes_portable;
    static constexpr auto init = md5_init;
    static constexpr auto update = md5_update;
    static void final(std::uint8_t* digest, context* c) { md5_final(digest, c); }
    // The portable form first, then each vector form the processor has.
    static std::vector<lane_form<function>> forms()
    {
        std::vector<lane_form<function>> all = {{"portable", md5_lanes_portable, md5_lanes_max}};
        const int lanes = processor_lanes();
        (void)lanes;
#if QUEX_LANES_X86
        if (lanes >= 16)
            all.push_back({"avx512", md5_lanes_avx512, 16});
        if (lanes >= 8)
            all.push_back({"avx2", md5_lanes_avx2, 8});
#endif
#if QUEX_LANES_NEON
        if (lanes >= 4)
            all.push_back({"neon", md5_lanes_neon, 4});
#endif
        return all;
    }
};

QUEX_LANES_SUITE(Md5Lanes, md5_lanes);

// The query answers one of the widths that the build has forms for. On
// Linux the kernel lists in /proc/cpuinfo only the features whose
// registers it saves, which is the answer's other half, so there the two
// must agree.
TEST(Md5LaneQuery, AnswersWhatTheProcessorAndSystemAllow)
{
    const int lanes = processor_lanes();
#if QUEX_LANES_X86
    EXPECT_TRUE(lanes == 1 || lanes == 8 || lanes == 16) << lanes;
#if defined(__linux__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line + " ";
            break;
        }
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    const bool avx2 = flags.find(" avx2 ") != std::string::npos;
    const bool avx512f = flags.find(" avx512f ") != std::string::npos;
    EXPECT_EQ(lanes, avx2 && avx512f ? 16 : avx2 ? 8 : 1) << flags;
#endif
#elif QUEX_LANES_NEON
    EXPECT_EQ(lanes, 4);
#else
    EXPECT_EQ(lanes, 1);
#endif
}

#if QUEX_LANES_X86
// Each half of the answer alone: the processor's instructions (AVX and
// OSXSAVE in leaf 1, AVX2 and AVX512F in leaf 7) and the state the system
// saves (XCR0: SSE and YMM, bits 1-2; opmask and ZMM, bits 5-7).
TEST(Md5LaneQuery, NeedsBothTheInstructionsAndTheSystemsSavingOfTheirRegisters)
{
    constexpr std::uint32_t osxsave_avx = 1u << 27 | 1u << 28;
    constexpr std::uint32_t avx2 = 1u << 5;
    constexpr std::uint32_t avx512f = 1u << 16;
    constexpr std::uint64_t ymm = 0x07;
    constexpr std::uint64_t zmm = 0xE7;
    const struct {
        const char* name;
        std::uint32_t leaf1_ecx;
        std::uint32_t leaf7_ebx;
        std::uint64_t xcr0;
        int lanes;
    } rows[] = {
        {"no vector features", 0, 0, 0, 1},
        {"AVX2 with its state saved", osxsave_avx, avx2, ymm, 8},
        {"AVX2, but XGETBV not enabled", 1u << 28, avx2, 0, 1},
        {"AVX2, but AVX itself absent", 1u << 27, avx2, ymm, 1},
        {"AVX2, but the YMM state not saved", osxsave_avx, avx2, 0x03, 1},
        {"AVX-512F with its state saved", osxsave_avx, avx2 | avx512f, zmm, 16},
        {"AVX-512F, but only the YMM state saved", osxsave_avx, avx2 | avx512f, ymm, 8},
        {"AVX-512F, but the upper ZMM registers not saved", osxsave_avx, avx2 | avx512f, 0x67, 8},
        {"AVX-512F without AVX2", osxsave_avx, avx512f, zmm, 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(lanes_of_x86_features(row.leaf1_ecx, row.leaf7_ebx, row.xcr0), row.lanes) << row.name;
}
#endif

}  // namespace
