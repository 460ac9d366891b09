// The MD4 lane form for NEON (Advanced SIMD) on 64-bit ARM: four contexts
// side by side, each in one 32-bit lane of the registers, the message words
// transposed from the four blocks as in the MD5 form. Round 1's selection
// is one bit select, round 2's majority an exclusive OR and a bit select.
//
// NEON is part of every 64-bit ARM processor; the build compiles this
// file only there, and only for little-endian byte order, where a loaded
// word is the message word.
#include <arm_neon.h>

#include <cstddef>

#include "md4/md4.h"

#if defined(__AARCH64EB__)
#error "the NEON lane form reads message words in little-endian order"
#endif

namespace {

constexpr int width = 4;

constexpr std::uint32_t round2_constant = 0x5a827999;
constexpr std::uint32_t round3_constant = 0x6ed9eba1;

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
const std::uint8_t idle_block[64] = {};

// Rotation: a shift right, and the shift left inserted over it.
template <int s>
inline uint32x4_t rotl(uint32x4_t v)
{
    return vsliq_n_u32(vshrq_n_u32(v, 32 - s), v, s);
}

// Sixteen bytes of each lane's block at offset, as rows of four words; the
// loads are byte loads, so the block may lie at any address. Afterwards
// m[k] holds word k of the quarter for every lane, lane i in element i.
inline void transpose(const std::uint8_t* const* rows, std::size_t offset, uint32x4_t* m)
{
    const uint32x4_t r0 = vreinterpretq_u32_u8(vld1q_u8(rows[0] + offset));
    const uint32x4_t r1 = vreinterpretq_u32_u8(vld1q_u8(rows[1] + offset));
    const uint32x4_t r2 = vreinterpretq_u32_u8(vld1q_u8(rows[2] + offset));
    const uint32x4_t r3 = vreinterpretq_u32_u8(vld1q_u8(rows[3] + offset));
    // Words 0 and 2 of lanes 0 and 1, words 1 and 3 of them; the same for
    // lanes 2 and 3; then the 64-bit halves of the two pairs.
    const uint64x2_t even01 = vreinterpretq_u64_u32(vtrn1q_u32(r0, r1));
    const uint64x2_t odd01 = vreinterpretq_u64_u32(vtrn2q_u32(r0, r1));
    const uint64x2_t even23 = vreinterpretq_u64_u32(vtrn1q_u32(r2, r3));
    const uint64x2_t odd23 = vreinterpretq_u64_u32(vtrn2q_u32(r2, r3));
    m[0] = vreinterpretq_u32_u64(vtrn1q_u64(even01, even23));
    m[1] = vreinterpretq_u32_u64(vtrn1q_u64(odd01, odd23));
    m[2] = vreinterpretq_u32_u64(vtrn2q_u64(even01, even23));
    m[3] = vreinterpretq_u32_u64(vtrn2q_u64(odd01, odd23));
}

// Round 1: y where x has a 1, z elsewhere. Round 2, the majority: where x
// and y differ z decides, elsewhere x.
template <int s>
inline void round1(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m)
{
    w = rotl<s>(vaddq_u32(vaddq_u32(w, m), vbslq_u32(x, y, z)));
}

template <int s>
inline void round2(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m)
{
    const uint32x4_t sum = vaddq_u32(vaddq_u32(w, m), vdupq_n_u32(round2_constant));
    w = rotl<s>(vaddq_u32(sum, vbslq_u32(veorq_u32(x, y), z, x)));
}

template <int s>
inline void round3(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m)
{
    const uint32x4_t sum = vaddq_u32(vaddq_u32(w, m), vdupq_n_u32(round3_constant));
    w = rotl<s>(vaddq_u32(sum, veorq_u32(veorq_u32(y, z), x)));
}

// Up to width lanes, in one pass through the registers.
void advance(md4_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
             int lane_count)
{
    std::uint32_t words[4][width];
    const std::uint8_t* next[width];
    std::size_t stride[width];
    for (int lane = 0; lane < width; lane++) {
        const bool used = lane < lane_count;
        for (int i = 0; i < 4; i++)
            words[i][lane] = used ? contexts[lane]->state[i] : 0;
        next[lane] = used ? data[lane] : idle_block;
        stride[lane] = used ? 64 : 0;
    }
    uint32x4_t a = vld1q_u32(words[0]);
    uint32x4_t b = vld1q_u32(words[1]);
    uint32x4_t c = vld1q_u32(words[2]);
    uint32x4_t d = vld1q_u32(words[3]);

    for (std::uint32_t block = 0; block < blocks; block++) {
        uint32x4_t m[16];
        for (std::size_t quarter = 0; quarter < 4; quarter++)
            transpose(next, 16 * quarter, m + 4 * quarter);
        for (int lane = 0; lane < width; lane++)
            next[lane] += stride[lane];

        const uint32x4_t a0 = a;
        const uint32x4_t b0 = b;
        const uint32x4_t c0 = c;
        const uint32x4_t d0 = d;

        round1< 3>(a, b, c, d, m[ 0]);
        round1< 7>(d, a, b, c, m[ 1]);
        round1<11>(c, d, a, b, m[ 2]);
        round1<19>(b, c, d, a, m[ 3]);
        round1< 3>(a, b, c, d, m[ 4]);
        round1< 7>(d, a, b, c, m[ 5]);
        round1<11>(c, d, a, b, m[ 6]);
        round1<19>(b, c, d, a, m[ 7]);
        round1< 3>(a, b, c, d, m[ 8]);
        round1< 7>(d, a, b, c, m[ 9]);
        round1<11>(c, d, a, b, m[10]);
        round1<19>(b, c, d, a, m[11]);
        round1< 3>(a, b, c, d, m[12]);
        round1< 7>(d, a, b, c, m[13]);
        round1<11>(c, d, a, b, m[14]);
        round1<19>(b, c, d, a, m[15]);

        round2< 3>(a, b, c, d, m[ 0]);
        round2< 5>(d, a, b, c, m[ 4]);
        round2< 9>(c, d, a, b, m[ 8]);
        round2<13>(b, c, d, a, m[12]);
        round2< 3>(a, b, c, d, m[ 1]);
        round2< 5>(d, a, b, c, m[ 5]);
        round2< 9>(c, d, a, b, m[ 9]);
        round2<13>(b, c, d, a, m[13]);
        round2< 3>(a, b, c, d, m[ 2]);
        round2< 5>(d, a, b, c, m[ 6]);
        round2< 9>(c, d, a, b, m[10]);
        round2<13>(b, c, d, a, m[14]);
        round2< 3>(a, b, c, d, m[ 3]);
        round2< 5>(d, a, b, c, m[ 7]);
        round2< 9>(c, d, a, b, m[11]);
        round2<13>(b, c, d, a, m[15]);

        round3< 3>(a, b, c, d, m[ 0]);
        round3< 9>(d, a, b, c, m[ 8]);
        round3<11>(c, d, a, b, m[ 4]);
        round3<15>(b, c, d, a, m[12]);
        round3< 3>(a, b, c, d, m[ 2]);
        round3< 9>(d, a, b, c, m[10]);
        round3<11>(c, d, a, b, m[ 6]);
        round3<15>(b, c, d, a, m[14]);
        round3< 3>(a, b, c, d, m[ 1]);
        round3< 9>(d, a, b, c, m[ 9]);
        round3<11>(c, d, a, b, m[ 5]);
        round3<15>(b, c, d, a, m[13]);
        round3< 3>(a, b, c, d, m[ 3]);
        round3< 9>(d, a, b, c, m[11]);
        round3<11>(c, d, a, b, m[ 7]);
        round3<15>(b, c, d, a, m[15]);

        a = vaddq_u32(a, a0);
        b = vaddq_u32(b, b0);
        c = vaddq_u32(c, c0);
        d = vaddq_u32(d, d0);
    }

    vst1q_u32(words[0], a);
    vst1q_u32(words[1], b);
    vst1q_u32(words[2], c);
    vst1q_u32(words[3], d);
    // The count as the portable form keeps it: blocks * 512 bits, with the
    // carry into the high word.
    const std::uint64_t bits = static_cast<std::uint64_t>(blocks) << 9;
    for (int lane = 0; lane < lane_count; lane++) {
        md4_context* context = contexts[lane];
        for (int i = 0; i < 4; i++)
            context->state[i] = words[i][lane];
        const std::uint64_t count =
            (static_cast<std::uint64_t>(context->count[1]) << 32 | context->count[0]) + bits;
        context->count[0] = static_cast<std::uint32_t>(count);
        context->count[1] = static_cast<std::uint32_t>(count >> 32);
    }
}

}  // namespace

// More lanes than the registers hold go through in groups of width.
void md4_lanes_neon(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
