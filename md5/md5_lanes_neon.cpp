// The MD5 lane form for NEON (Advanced SIMD) on 64-bit ARM: up to eight
// contexts side by side, each in one 32-bit lane of the registers, in one
// or two groups of four in flight together (lanes/frame.h). Each quarter of
// the four lanes' blocks is loaded as four rows of four words and
// transposed, which gives the sixteen message words, each holding that
// word of every lane. F and G are one bit select each, I an OR-NOT and an
// exclusive OR, a rotation a shift and a shift-insert.
//
// NEON is part of every 64-bit ARM processor; the build compiles this
// file only there, and only for little-endian byte order, where a loaded
// word is the message word.
#include "lanes/frame.h"
#include "lanes/neon.h"
#include "lanes/lanes.h"
#include "md5/md5.h"
#include "md5/md5_lane_rounds.h"

namespace {

struct md5_neon : lanes_neon {
    // F: y where x has a 1, z elsewhere. G: x where z has a 1, y elsewhere.
    static vec f(vec x, vec y, vec z) { return vbslq_u32(x, y, z); }
    static vec g(vec x, vec y, vec z) { return vbslq_u32(z, x, y); }
    static vec h(vec x, vec y, vec z) { return veorq_u32(veorq_u32(x, y), z); }
    static vec i(vec x, vec y, vec z) { return veorq_u32(y, vornq_u32(x, z)); }

    using steps = md5_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md5_lane_rounds<md5_neon>(a, b, c, d, m); }
};

}  // namespace

void md5_lanes_neon(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    lanes_in_groups<md5_neon, 2>(contexts, data, blocks, lane_count);
}

// The form's rows: a call of the full width and of fewer groups, which the
// choice takes for fewer files. No ARM machine was at hand to measure them:
// the costs are a guess, of a core with two 128-bit vector pipes, where two
// groups move about 2.5 times the bytes of the scalar transform.
const lane_form md5_lanes_neon_rows[2] = {
    {"neon", 8, lane_feature_neon, 240, md5_lanes_of_records<md5_lanes_neon>},
    {"neon-4", 4, lane_feature_neon, 200, md5_lanes_of_records<md5_lanes_neon>},
};
