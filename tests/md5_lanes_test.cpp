// The MD5 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h), and the lane query.
#include <gtest/gtest.h>

#include <vector>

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

// The query answers one of the widths that the build has forms for.
TEST(Md5LaneQuery, AnswersAWidthOfThisBuild)
{
    const int lanes = processor_lanes();
#if QUEX_LANES_X86
    EXPECT_TRUE(lanes == 1 || lanes == 8 || lanes == 16) << lanes;
#elif QUEX_LANES_NEON
    EXPECT_EQ(lanes, 4);
#else
    EXPECT_EQ(lanes, 1);
#endif
}

}  // namespace
