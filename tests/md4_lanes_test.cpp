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
    static function of(const lane_form& row) { return row.md4; }
};

QUEX_LANES_SUITE(Md4Lanes, md4_lanes);

}  // namespace
