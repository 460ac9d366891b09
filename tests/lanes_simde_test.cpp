// The AVX-512F lane forms of both engines, built over SIMDe's portable
// intrinsics (cmake/simde.cmake), through the same suite as every other
// lane form (lanes_suite.h): so they are tested on a machine that lacks
// AVX-512F, where their own build may not run.
#include <gtest/gtest.h>

#include <vector>

#include "lanes_simde.h"
#include "lanes_suite.h"
#include "md4_engine.h"
#include "md5_engine.h"

namespace {

struct md5_simde_lanes {
    using context = md5_context;
    using function = md5_lanes_function;
    using engine = md5_engine;
    static constexpr int max = md5_lanes_max;
    static constexpr auto portable = md5_lanes_portable;
    static constexpr auto init = md5_init;
    static constexpr auto update = md5_update;
    static void final(std::uint8_t* digest, context* c) { md5_final(digest, c); }
};

struct md4_simde_lanes {
    using context = md4_context;
    using function = md4_lanes_function;
    using engine = md4_engine;
    static constexpr int max = md4_lanes_max;
    static constexpr auto portable = md4_lanes_portable;
    static constexpr auto init = md4_init;
    static constexpr auto update = md4_update;
    static void final(std::uint8_t* digest, context* c) { md4_final(digest, c); }
};

// The engines' own suite, which engine_suite.h brings in, runs in their
// own test programs.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineSuite);

// Built over SIMDe, the AVX-512F forms run on any processor: no row of the
// table of lane forms stands for them.
const std::vector<tested_form<md5_lanes_function>> md5_simde_forms{{"avx512_simde", md5_lanes_avx512_simde, 16}};
const std::vector<tested_form<md4_lanes_function>> md4_simde_forms{{"avx512_simde", md4_lanes_avx512_simde, 16}};

QUEX_LANES_SUITE_OVER(Md5SimdeLanes, md5_simde_lanes, md5_simde_forms);
QUEX_LANES_SUITE_OVER(Md4SimdeLanes, md4_simde_lanes, md4_simde_forms);

}  // namespace
