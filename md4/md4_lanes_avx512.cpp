// The MD4 lane form for AVX-512F: sixteen contexts side by side, each in
// one 32-bit lane of the registers, the message words transposed from the
// sixteen blocks as in the MD5 form. The round functions are one vpternlogd
// each, the rotations one vprold.
//
// Compiled with -mavx512f, and called only where processor_lanes() says
// the processor and its system can run it.
// GCC 12's AVX-512 intrinsics fill their unused operand with a variable
// set from itself, which its own -Wmaybe-uninitialized then reports at
// every use (fixed in GCC 13); the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "md4/md4.h"

namespace {

constexpr int width = 16;

constexpr std::uint32_t round2_constant = 0x5a827999;
constexpr std::uint32_t round3_constant = 0x6ed9eba1;

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
const std::uint8_t idle_block[64] = {};

// vpternlogd's truth tables over (x, y, z): bit (x << 2 | y << 1 | z) of
// the immediate is the function's value for those three bits.
constexpr int table_f = 0xCA;  // (x & y) | (~x & z)
constexpr int table_g = 0xE8;  // the majority of x, y and z
constexpr int table_h = 0x96;  // x ^ y ^ z

inline __m512i add(__m512i u, __m512i v)
{
    return _mm512_add_epi32(u, v);
}

template <int s>
inline void round1(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m)
{
    w = _mm512_rol_epi32(add(add(w, m), _mm512_ternarylogic_epi32(x, y, z, table_f)), s);
}

template <int s>
inline void round2(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m)
{
    const __m512i sum = add(add(w, m), _mm512_set1_epi32(static_cast<int>(round2_constant)));
    w = _mm512_rol_epi32(add(sum, _mm512_ternarylogic_epi32(x, y, z, table_g)), s);
}

template <int s>
inline void round3(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m)
{
    const __m512i sum = add(add(w, m), _mm512_set1_epi32(static_cast<int>(round3_constant)));
    w = _mm512_rol_epi32(add(sum, _mm512_ternarylogic_epi32(x, y, z, table_h)), s);
}

// rows[i] holds words 0 to 15 of lane i's block; afterwards m[k] holds word
// k of every lane, lane i in element i. Three rounds of pairing: 32-bit
// words within each 128-bit quarter, then 64-bit pairs, which leaves
// quarter q of r[4g + c] holding word 4q + c of lanes 4g to 4g + 3; then a
// 4 x 4 transpose of the quarters.
inline void transpose(const __m512i* rows, __m512i* m)
{
    __m512i p[16];
    for (int i = 0; i < 16; i += 2) {
        p[i] = _mm512_unpacklo_epi32(rows[i], rows[i + 1]);
        p[i + 1] = _mm512_unpackhi_epi32(rows[i], rows[i + 1]);
    }
    __m512i r[16];
    for (int g = 0; g < 16; g += 4) {
        r[g] = _mm512_unpacklo_epi64(p[g], p[g + 2]);
        r[g + 1] = _mm512_unpackhi_epi64(p[g], p[g + 2]);
        r[g + 2] = _mm512_unpacklo_epi64(p[g + 1], p[g + 3]);
        r[g + 3] = _mm512_unpackhi_epi64(p[g + 1], p[g + 3]);
    }
    for (int c = 0; c < 4; c++) {
        // Quarters 0-1 and 2-3 of lanes 0-7, then of lanes 8-15.
        const __m512i low01 = _mm512_shuffle_i32x4(r[c], r[4 + c], 0x44);
        const __m512i low23 = _mm512_shuffle_i32x4(r[c], r[4 + c], 0xEE);
        const __m512i high01 = _mm512_shuffle_i32x4(r[8 + c], r[12 + c], 0x44);
        const __m512i high23 = _mm512_shuffle_i32x4(r[8 + c], r[12 + c], 0xEE);
        m[c] = _mm512_shuffle_i32x4(low01, high01, 0x88);
        m[4 + c] = _mm512_shuffle_i32x4(low01, high01, 0xDD);
        m[8 + c] = _mm512_shuffle_i32x4(low23, high23, 0x88);
        m[12 + c] = _mm512_shuffle_i32x4(low23, high23, 0xDD);
    }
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
    __m512i a = _mm512_loadu_si512(words[0]);
    __m512i b = _mm512_loadu_si512(words[1]);
    __m512i c = _mm512_loadu_si512(words[2]);
    __m512i d = _mm512_loadu_si512(words[3]);

    for (std::uint32_t block = 0; block < blocks; block++) {
        __m512i rows[width];
        for (int lane = 0; lane < width; lane++) {
            rows[lane] = _mm512_loadu_si512(next[lane]);
            next[lane] += stride[lane];
        }
        __m512i m[16];
        transpose(rows, m);

        const __m512i a0 = a;
        const __m512i b0 = b;
        const __m512i c0 = c;
        const __m512i d0 = d;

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

        a = add(a, a0);
        b = add(b, b0);
        c = add(c, c0);
        d = add(d, d0);
    }

    _mm512_storeu_si512(words[0], a);
    _mm512_storeu_si512(words[1], b);
    _mm512_storeu_si512(words[2], c);
    _mm512_storeu_si512(words[3], d);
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
void md4_lanes_avx512(md4_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
