// The MD5 lane form for AVX2: up to 24 contexts side by side, each in one
// 32-bit lane of the registers, in one to three groups of eight in flight
// together (lanes/frame.h). Each half of a lane's block is loaded as a
// row of eight words, and an 8 x 8 transpose of each half gives the
// sixteen message words, each holding that word of every lane. AVX2 has no
// rotation and no three-input logic: two shifts and an OR, and the round
// functions in forms of three operations.
//
// Compiled with -mavx2, and called only where the lane query
// (lanes/lanes.h) says the processor and its system can run it.
#include "lanes/avx2.h"
#include "lanes/frame.h"
#include "lanes/lanes.h"
#include "md5/md5.h"
#include "md5/md5_lane_rounds.h"

namespace {

struct md5_avx2 : lanes_avx2 {
    // Each function is written so that x, which the step before has just
    // written, meets the other words as late as possible: F selects y or z
    // by x as z ^ (x & (y ^ z)); G is (x & z) | (y & ~z); H is x ^ (y ^ z);
    // I is y ^ (x | ~z), with ~z as z ^ all ones.
    static vec f(vec x, vec y, vec z) { return _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z))); }
    static vec g(vec x, vec y, vec z) { return _mm256_or_si256(_mm256_and_si256(x, z), _mm256_andnot_si256(z, y)); }
    static vec h(vec x, vec y, vec z) { return _mm256_xor_si256(x, _mm256_xor_si256(y, z)); }
    static vec i(vec x, vec y, vec z)
    {
        return _mm256_xor_si256(y, _mm256_or_si256(x, _mm256_xor_si256(z, _mm256_set1_epi32(-1))));
    }

    using steps = md5_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md5_lane_rounds<md5_avx2>(a, b, c, d, m); }
};

}  // namespace

void md5_lanes_avx2(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    lanes_in_groups<md5_avx2, 3>(contexts, data, blocks, lane_count);
}

// The form's rows: a call of the full width and of fewer groups, which the
// choice takes for fewer files. Costs as measured on one core of an AMD
// EPYC with AVX-512F (the lane benchmark, bench/lanes_bench.cpp).
const lane_form md5_lanes_avx2_rows[3] = {
    {"avx2", 24, lane_feature_avx2, 319, md5_lanes_of_records<md5_lanes_avx2>},
    {"avx2-16", 16, lane_feature_avx2, 284, md5_lanes_of_records<md5_lanes_avx2>},
    {"avx2-8", 8, lane_feature_avx2, 273, md5_lanes_of_records<md5_lanes_avx2>},
};
