// The AVX-512F lane forms of both engines, built over SIMDe's portable
// intrinsics (cmake/simde.cmake), through the same suite as every other
// lane form (lanes_suite.h): so they are tested on a machine that lacks
// AVX-512F, where their own build may not run.
#include <gtest/gtest.h>

#include <vector>

#include "engine_lanes.h"
#include "lanes_simde.h"
#include "lanes_suite.h"

namespace {

// The engines' own suite, which engine_suite.h brings in, runs in their
// own test programs.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineSuite);

// Built over SIMDe, the AVX-512F forms run on any processor: each of their
// rows, as the engines' tables hold the native ones.
std::vector<tested_form> simde_forms(const lane_form* rows)
{
    std::vector<tested_form> forms;
    for (int i = 0; i < 3; i++)
        forms.push_back({rows[i].name, rows[i].run, rows[i].width});
    return forms;
}
const std::vector<tested_form> md5_simde_forms = simde_forms(md5_lanes_avx512_rows_simde);
const std::vector<tested_form> md4_simde_forms = simde_forms(md4_lanes_avx512_rows_simde);

QUEX_LANES_SUITE_OVER(Md5SimdeLanes, md5_lanes, md5_simde_forms);
QUEX_LANES_SUITE_OVER(Md4SimdeLanes, md4_lanes, md4_simde_forms);

}  // namespace
