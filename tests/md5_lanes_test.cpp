// The MD5 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h), and the lane query.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_lanes.h"
#include "lanes/lanes.h"
#include "lanes_suite.h"
#include "md5/md5.h"
#include "md5_engine.h"

namespace {

QUEX_LANES_SUITE(Md5Lanes, md5_lanes);

// The query's answer on this machine. On Linux the kernel lists in
// /proc/cpuinfo only the features whose registers it saves, which is the
// answer's other half, so there the two must agree. How the answer follows
// from the processor's reports, row by row, is driver_selection_test.cpp's.
TEST(LaneQuery, AnswersWhatTheProcessorAndSystemAllow)
{
    const std::uint32_t features = processor_lane_features();
#if QUEX_LANES_X86
    EXPECT_EQ(features & ~(lane_feature_avx2 | lane_feature_avx512f), 0u) << features;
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
    EXPECT_EQ(features, (avx2 ? lane_feature_avx2 : 0u) | (avx512f ? lane_feature_avx512f : 0u)) << flags;
#endif
#elif QUEX_LANES_NEON
    EXPECT_EQ(features, lane_feature_neon);
#else
    EXPECT_EQ(features, 0u);
#endif
}

}  // namespace
