// How the lane suite (lanes_suite.h) reaches each engine's lanes: through
// the engine's production record, whose table lists the forms; what the
// suite adds is the engine's own context inside the driver's record, and
// the engine's own operations for the bytes around the lanes.
#pragma once

#include <cstdint>

#include "engine/digest_engine.h"
#include "md4/md4.h"
#include "md4_engine.h"
#include "md5/md5.h"
#include "md5_engine.h"

struct md5_lanes {
    using context = md5_context;
    using engine = md5_engine;
    static constexpr int max = md5_lanes_max;
    static const digest_engine* record() { return &md5_digest_engine; }
    static context* of(digest_context* c) { return reinterpret_cast<context*>(c->bytes); }
    static constexpr auto init = md5_init;
    static constexpr auto update = md5_update;
    static void final(std::uint8_t* digest, context* c) { md5_final(digest, c); }
};

struct md4_lanes {
    using context = md4_context;
    using engine = md4_engine;
    static constexpr int max = md4_lanes_max;
    static const digest_engine* record() { return &md4_digest_engine; }
    static context* of(digest_context* c) { return reinterpret_cast<context*>(c->bytes); }
    static constexpr auto init = md4_init;
    static constexpr auto update = md4_update;
    static void final(std::uint8_t* digest, context* c) { md4_final(digest, c); }
};
