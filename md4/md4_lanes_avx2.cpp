// The MD4 lane form for AVX2: up to 24 contexts side by side, each in one
// 32-bit lane of the registers, in one to three groups of eight in flight
// together (lanes/frame.h), the message words transposed from each group's
// eight blocks as in the MD5 form. AVX2 has no rotation and no three-input
// logic: two shifts and an OR, and the round functions written out.
//
// Compiled with -mavx2, and called only where the lane query
// (lanes/lanes.h) says the processor and its system can run it.
#include "lanes/avx2.h"
#include "lanes/frame.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md4/md4_lane_rounds.h"

namespace {

struct md4_avx2 : lanes_avx2 {
    // Round 1 selects y or z by x: z ^ (x & (y ^ z)). Round 2 takes the
    // majority: (y & z) | (x & (y | z)). Round 3: (y ^ z) ^ x.
    static vec f(vec x, vec y, vec z) { return _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z))); }
    static vec g(vec x, vec y, vec z)
    {
        return _mm256_or_si256(_mm256_and_si256(y, z), _mm256_and_si256(x, _mm256_or_si256(y, z)));
    }
    static vec h(vec x, vec y, vec z) { return _mm256_xor_si256(_mm256_xor_si256(y, z), x); }

    using steps = md4_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md4_lane_rounds<md4_avx2>(a, b, c, d, m); }
};

}  // namespace

void md4_lanes_avx2(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    lanes_in_groups<md4_avx2, 3>(contexts, data, blocks, lane_count);
}

// The form's rows: a call of the full width and of fewer groups, which the
// choice takes for fewer files. Costs as measured on one core of an AMD
// EPYC with AVX-512F (the lane benchmark, bench/lanes_bench.cpp).
const lane_form md4_lanes_avx2_rows[3] = {
    {"avx2", 24, lane_feature_avx2, 368, md4_lanes_of_records<md4_lanes_avx2>},
    {"avx2-16", 16, lane_feature_avx2, 332, md4_lanes_of_records<md4_lanes_avx2>},
    {"avx2-8", 8, lane_feature_avx2, 315, md4_lanes_of_records<md4_lanes_avx2>},
};
