// The MD5 lane form for NEON (Advanced SIMD) on 64-bit ARM: four contexts
// side by side, each in one 32-bit lane of the registers. Each quarter of
// the four lanes' blocks is loaded as four rows of four words and
// transposed, which gives the sixteen message words, each holding that
// word of every lane. F and G are one bit select each, I an OR-NOT and an
// exclusive OR, a rotation a shift and a shift-insert.
//
// NEON is part of every 64-bit ARM processor; the build compiles this
// file only there, and only for little-endian byte order, where a loaded
// word is the message word.
#include <arm_neon.h>

#include <cstddef>

#include "md5/md5.h"

#if defined(__AARCH64EB__)
#error "the NEON lane form reads message words in little-endian order"
#endif

namespace {

constexpr int width = 4;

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

// w + m + t does not wait for x, the word that the step before wrote, so
// it comes first; then f, the function of x, y and z, the rotation, and x.
template <int s>
inline void finish_step(uint32x4_t& w, uint32x4_t x, uint32x4_t f, uint32x4_t m, std::uint32_t t)
{
    const uint32x4_t sum = vaddq_u32(vaddq_u32(w, m), vdupq_n_u32(t));
    w = vaddq_u32(x, rotl<s>(vaddq_u32(sum, f)));
}

// F: y where x has a 1, z elsewhere. G: x where z has a 1, y elsewhere.
template <int s>
inline void step_f(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m, std::uint32_t t)
{
    finish_step<s>(w, x, vbslq_u32(x, y, z), m, t);
}

template <int s>
inline void step_g(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m, std::uint32_t t)
{
    finish_step<s>(w, x, vbslq_u32(z, x, y), m, t);
}

template <int s>
inline void step_h(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m, std::uint32_t t)
{
    finish_step<s>(w, x, veorq_u32(veorq_u32(x, y), z), m, t);
}

template <int s>
inline void step_i(uint32x4_t& w, uint32x4_t x, uint32x4_t y, uint32x4_t z, uint32x4_t m, std::uint32_t t)
{
    finish_step<s>(w, x, veorq_u32(y, vornq_u32(x, z)), m, t);
}

// Up to width lanes, in one pass through the registers.
void advance(md5_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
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

        step_f< 7>(a, b, c, d, m[ 0], 0xd76aa478);
        step_f<12>(d, a, b, c, m[ 1], 0xe8c7b756);
        step_f<17>(c, d, a, b, m[ 2], 0x242070db);
        step_f<22>(b, c, d, a, m[ 3], 0xc1bdceee);
        step_f< 7>(a, b, c, d, m[ 4], 0xf57c0faf);
        step_f<12>(d, a, b, c, m[ 5], 0x4787c62a);
        step_f<17>(c, d, a, b, m[ 6], 0xa8304613);
        step_f<22>(b, c, d, a, m[ 7], 0xfd469501);
        step_f< 7>(a, b, c, d, m[ 8], 0x698098d8);
        step_f<12>(d, a, b, c, m[ 9], 0x8b44f7af);
        step_f<17>(c, d, a, b, m[10], 0xffff5bb1);
        step_f<22>(b, c, d, a, m[11], 0x895cd7be);
        step_f< 7>(a, b, c, d, m[12], 0x6b901122);
        step_f<12>(d, a, b, c, m[13], 0xfd987193);
        step_f<17>(c, d, a, b, m[14], 0xa679438e);
        step_f<22>(b, c, d, a, m[15], 0x49b40821);

        step_g< 5>(a, b, c, d, m[ 1], 0xf61e2562);
        step_g< 9>(d, a, b, c, m[ 6], 0xc040b340);
        step_g<14>(c, d, a, b, m[11], 0x265e5a51);
        step_g<20>(b, c, d, a, m[ 0], 0xe9b6c7aa);
        step_g< 5>(a, b, c, d, m[ 5], 0xd62f105d);
        step_g< 9>(d, a, b, c, m[10], 0x02441453);
        step_g<14>(c, d, a, b, m[15], 0xd8a1e681);
        step_g<20>(b, c, d, a, m[ 4], 0xe7d3fbc8);
        step_g< 5>(a, b, c, d, m[ 9], 0x21e1cde6);
        step_g< 9>(d, a, b, c, m[14], 0xc33707d6);
        step_g<14>(c, d, a, b, m[ 3], 0xf4d50d87);
        step_g<20>(b, c, d, a, m[ 8], 0x455a14ed);
        step_g< 5>(a, b, c, d, m[13], 0xa9e3e905);
        step_g< 9>(d, a, b, c, m[ 2], 0xfcefa3f8);
        step_g<14>(c, d, a, b, m[ 7], 0x676f02d9);
        step_g<20>(b, c, d, a, m[12], 0x8d2a4c8a);

        step_h< 4>(a, b, c, d, m[ 5], 0xfffa3942);
        step_h<11>(d, a, b, c, m[ 8], 0x8771f681);
        step_h<16>(c, d, a, b, m[11], 0x6d9d6122);
        step_h<23>(b, c, d, a, m[14], 0xfde5380c);
        step_h< 4>(a, b, c, d, m[ 1], 0xa4beea44);
        step_h<11>(d, a, b, c, m[ 4], 0x4bdecfa9);
        step_h<16>(c, d, a, b, m[ 7], 0xf6bb4b60);
        step_h<23>(b, c, d, a, m[10], 0xbebfbc70);
        step_h< 4>(a, b, c, d, m[13], 0x289b7ec6);
        step_h<11>(d, a, b, c, m[ 0], 0xeaa127fa);
        step_h<16>(c, d, a, b, m[ 3], 0xd4ef3085);
        step_h<23>(b, c, d, a, m[ 6], 0x04881d05);
        step_h< 4>(a, b, c, d, m[ 9], 0xd9d4d039);
        step_h<11>(d, a, b, c, m[12], 0xe6db99e5);
        step_h<16>(c, d, a, b, m[15], 0x1fa27cf8);
        step_h<23>(b, c, d, a, m[ 2], 0xc4ac5665);

        step_i< 6>(a, b, c, d, m[ 0], 0xf4292244);
        step_i<10>(d, a, b, c, m[ 7], 0x432aff97);
        step_i<15>(c, d, a, b, m[14], 0xab9423a7);
        step_i<21>(b, c, d, a, m[ 5], 0xfc93a039);
        step_i< 6>(a, b, c, d, m[12], 0x655b59c3);
        step_i<10>(d, a, b, c, m[ 3], 0x8f0ccc92);
        step_i<15>(c, d, a, b, m[10], 0xffeff47d);
        step_i<21>(b, c, d, a, m[ 1], 0x85845dd1);
        step_i< 6>(a, b, c, d, m[ 8], 0x6fa87e4f);
        step_i<10>(d, a, b, c, m[15], 0xfe2ce6e0);
        step_i<15>(c, d, a, b, m[ 6], 0xa3014314);
        step_i<21>(b, c, d, a, m[13], 0x4e0811a1);
        step_i< 6>(a, b, c, d, m[ 4], 0xf7537e82);
        step_i<10>(d, a, b, c, m[11], 0xbd3af235);
        step_i<15>(c, d, a, b, m[ 2], 0x2ad7d2bb);
        step_i<21>(b, c, d, a, m[ 9], 0xeb86d391);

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
        md5_context* context = contexts[lane];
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
void md5_lanes_neon(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
