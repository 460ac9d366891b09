// The MD5 lane form for AVX-512F: sixteen contexts side by side, each in
// one 32-bit lane of the registers. A block of each lane is loaded as one
// row of sixteen words, and a 16 x 16 transpose turns the sixteen rows into
// the sixteen message words, each holding that word of every lane. The
// round functions are one vpternlogd each, the rotations one vprold.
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

#include "md5/md5.h"

namespace {

constexpr int width = 16;

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
const std::uint8_t idle_block[64] = {};

// vpternlogd's truth tables over (x, y, z): bit (x << 2 | y << 1 | z) of
// the immediate is the function's value for those three bits.
constexpr int table_f = 0xCA;  // (x & y) | (~x & z)
constexpr int table_g = 0xE4;  // (x & z) | (y & ~z)
constexpr int table_h = 0x96;  // x ^ y ^ z
constexpr int table_i = 0x39;  // y ^ (x | ~z)

// w + m + t does not wait for x, the word that the step before wrote, so
// it comes first; then the function of x, y and z, the rotation, and x.
template <int table, int s>
inline void step(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m, std::uint32_t t)
{
    const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(w, m), _mm512_set1_epi32(static_cast<int>(t)));
    const __m512i f = _mm512_ternarylogic_epi32(x, y, z, table);
    w = _mm512_add_epi32(x, _mm512_rol_epi32(_mm512_add_epi32(sum, f), s));
}

template <int s>
inline void step_f(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m, std::uint32_t t)
{
    step<table_f, s>(w, x, y, z, m, t);
}

template <int s>
inline void step_g(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m, std::uint32_t t)
{
    step<table_g, s>(w, x, y, z, m, t);
}

template <int s>
inline void step_h(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m, std::uint32_t t)
{
    step<table_h, s>(w, x, y, z, m, t);
}

template <int s>
inline void step_i(__m512i& w, __m512i x, __m512i y, __m512i z, __m512i m, std::uint32_t t)
{
    step<table_i, s>(w, x, y, z, m, t);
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

        a = _mm512_add_epi32(a, a0);
        b = _mm512_add_epi32(b, b0);
        c = _mm512_add_epi32(c, c0);
        d = _mm512_add_epi32(d, d0);
    }

    _mm512_storeu_si512(words[0], a);
    _mm512_storeu_si512(words[1], b);
    _mm512_storeu_si512(words[2], c);
    _mm512_storeu_si512(words[3], d);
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
void md5_lanes_avx512(md5_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
