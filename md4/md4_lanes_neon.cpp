// The MD4 lane form for NEON (Advanced SIMD) on 64-bit ARM: up to eight
// contexts side by side, each in one 32-bit lane of the registers, in one
// or two groups of four in flight together (lanes/frame.h), the message
// words transposed from each group's four blocks as in the MD5 form. Round 1's selection
// is one bit select, round 2's majority an exclusive OR and a bit select.
//
// NEON is part of every 64-bit ARM processor; the build compiles this
// file only there, and only for little-endian byte order, where a loaded
// word is the message word.
#include "lanes/frame.h"
#include "lanes/neon.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md4/md4_lane_rounds.h"

namespace {

struct md4_neon : lanes_neon {
    // Round 1: y where x has a 1, z elsewhere. Round 2, the majority: where
    // x and y differ z decides, elsewhere x.
    static vec f(vec x, vec y, vec z) { return vbslq_u32(x, y, z); }
    static vec g(vec x, vec y, vec z) { return vbslq_u32(veorq_u32(x, y), z, x); }
    static vec h(vec x, vec y, vec z) { return veorq_u32(veorq_u32(y, z), x); }

    using steps = md4_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md4_lane_rounds<md4_neon>(a, b, c, d, m); }
};

}  // namespace

void md4_lanes_neon(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    lanes_in_groups<md4_neon, 2>(contexts, data, blocks, lane_count);
}

// The form's rows: a call of the full width and of fewer groups, which the
// choice takes for fewer files. No ARM machine was at hand to measure them:
// the costs are a guess, of a core with two 128-bit vector pipes, where two
// groups move about 2.5 times the bytes of the scalar transform.
const lane_form md4_lanes_neon_rows[2] = {
    {"neon", 8, lane_feature_neon, 240, md4_lanes_of_records<md4_lanes_neon>},
    {"neon-4", 4, lane_feature_neon, 200, md4_lanes_of_records<md4_lanes_neon>},
};
