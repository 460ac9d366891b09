// How the lane suite (lanes_suite.h) sees each engine's lanes: its
// context, its form type, its reference form and operations, and its
// function in a row of the table of lane forms.
#pragma once

#include <cstdint>

#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md4_engine.h"
#include "md5/md5.h"
#include "md5_engine.h"

struct md5_lanes {
    using context = md5_context;
    using function = md5_lanes_function;
    using engine = md5_engine;
    static constexpr int max = md5_lanes_max;
    static constexpr auto portable = md5_lanes_portable;
    static constexpr auto init = md5_init;
    static constexpr auto update = md5_update;
    static void final(std::uint8_t* digest, context* c) { md5_final(digest, c); }
    static function of(const lane_form& row) { return row.md5; }
};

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
