// The operations that the NEON lane forms of both engines share (see
// lanes/frame.h): four lanes, each quarter of the four blocks loaded
// as four rows of four words and transposed; a rotation is a shift and a
// shift-insert.
//
// Only the 64-bit ARM build, little-endian, includes this: a loaded word
// is the message word.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#if defined(__AARCH64EB__)
#error "the NEON lane forms read message words in little-endian order"
#endif

struct lanes_neon {
    using vec = uint32x4_t;
    static constexpr int width = 4;

    static vec add(vec u, vec v) { return vaddq_u32(u, v); }
    static vec splat(std::uint32_t t) { return vdupq_n_u32(t); }

    // A shift right, and the shift left inserted over it.
    template <int s>
    static vec rotl(vec v)
    {
        return vsliq_n_u32(vshrq_n_u32(v, 32 - s), v, s);
    }

    static vec load(const std::uint32_t* words) { return vld1q_u32(words); }
    static void store(std::uint32_t* words, vec v) { vst1q_u32(words, v); }

    // Sixteen bytes of each lane's block at offset, as rows of four words; the
    // loads are byte loads, so the block may lie at any address. Afterwards
    // m[k] holds word k of the quarter for every lane, lane i in element i.
    static void transpose(const std::uint8_t* const* rows, std::size_t offset, uint32x4_t* m)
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

    static void load_message(const std::uint8_t* const* next, vec* m)
    {
        for (std::size_t quarter = 0; quarter < 4; quarter++)
            transpose(next, 16 * quarter, m + 4 * quarter);
    }
};
