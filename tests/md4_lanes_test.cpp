// The MD4 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h).
#include <gtest/gtest.h>

#include <vector>

#include "lanes/lanes.h"
#include "lanes_suite.h"
#include "md4/md4.h"
#include "md4_engine.h"

namespace {

struct md4_lanes {
    using context = md4_context;
    using function = md4_lanes_function;
    using engine = md4_engine;
    static constexpr int max = md4_lanes_max;
    static constexpr auto portable = md4_lanes_portable;
    static constexpr auto init = md4_init;
    static constexpr auto update = md4_update;
    static void final(std::uint8_t* digest, context* c) { md4_final(digest, c); }
    // The portable form first, then each vector form the processor has.
    static std::vector<lane_form<function>> forms()
    {
        std::vector<lane_form<function>> all = {{"portable", md4_lanes_portable, md4_lanes_max}};
        const int lanes = processor_lanes();
        (void)lanes;
#if QUEX_LANES_X86
        if (lanes >= 16)
            all.push_back({"avx512", md4_lanes_avx512, 16});
        if (lanes >= 8)
            all.push_back({"avx2", md4_lanes_avx2, 8});
#endif
#if QUEX_LANES_NEON
        if (lanes >= 4)
            all.push_back({"neon", md4_lanes_neon, 4});
#endif
        return all;
    }
};

QUEX_LANES_SUITE(Md4Lanes, md4_lanes);

}  // namespace
