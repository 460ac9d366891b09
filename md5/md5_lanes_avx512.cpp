// The MD5 lane form for AVX-512F: up to 48 contexts side by side, each in
// one 32-bit lane of the registers, in one to three groups of sixteen in
// flight together (lanes/frame.h). A block of each lane is loaded as one
// row of sixteen words, and a 16 x 16 transpose turns the sixteen rows into
// the sixteen message words, each holding that word of every lane. The
// round functions are one vpternlogd each, the rotations one vprold.
//
// Compiled with -mavx512f, and called only where the lane query
// (lanes/lanes.h) says the processor and its system can run it. GCC 12's
// AVX-512 intrinsics fill their unused operand with a variable set from
// itself, which its own -Wmaybe-uninitialized (and, once several groups
// are inlined into one function, -Wuninitialized) then reports at every
// use (fixed in GCC 13); the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "lanes/avx512.h"
#include "lanes/frame.h"
#include "lanes/lanes.h"
#include "md5/md5.h"
#include "md5/md5_lane_rounds.h"

namespace {

// vpternlogd's truth tables over (x, y, z): bit (x << 2 | y << 1 | z) of
// the immediate is the function's value for those three bits.
constexpr int table_f = 0xCA;  // (x & y) | (~x & z)
constexpr int table_g = 0xE4;  // (x & z) | (y & ~z)
constexpr int table_h = 0x96;  // x ^ y ^ z
constexpr int table_i = 0x39;  // y ^ (x | ~z)

struct md5_avx512 : lanes_avx512 {
    static vec f(vec x, vec y, vec z) { return _mm512_ternarylogic_epi32(x, y, z, table_f); }
    static vec g(vec x, vec y, vec z) { return _mm512_ternarylogic_epi32(x, y, z, table_g); }
    static vec h(vec x, vec y, vec z) { return _mm512_ternarylogic_epi32(x, y, z, table_h); }
    static vec i(vec x, vec y, vec z) { return _mm512_ternarylogic_epi32(x, y, z, table_i); }

    using steps = md5_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md5_lane_rounds<md5_avx512>(a, b, c, d, m); }
};

}  // namespace

void md5_lanes_avx512(md5_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count)
{
    lanes_in_groups<md5_avx512, 3>(contexts, data, blocks, lane_count);
}

// The form's rows: a call of the full width and of fewer groups, which the
// choice takes for fewer files. Costs as measured on one core of an AMD
// EPYC with AVX-512F (the lane benchmark, bench/lanes_bench.cpp).
const lane_form md5_lanes_avx512_rows[3] = {
    {"avx512", 48, lane_feature_avx512f | lane_feature_avx2, 263, md5_lanes_of_records<md5_lanes_avx512>},
    {"avx512-32", 32, lane_feature_avx512f | lane_feature_avx2, 225, md5_lanes_of_records<md5_lanes_avx512>},
    {"avx512-16", 16, lane_feature_avx512f | lane_feature_avx2, 200, md5_lanes_of_records<md5_lanes_avx512>},
};
