// The MD5 lane form for AVX2: eight contexts side by side, each in one
// 32-bit lane of the registers. Each half of a lane's block is loaded as a
// row of eight words, and an 8 x 8 transpose of each half gives the
// sixteen message words, each holding that word of every lane. AVX2 has no
// rotation and no three-input logic: two shifts and an OR, and the round
// functions in forms of three operations.
//
// Compiled with -mavx2, and called only where processor_lanes() says the
// processor and its system can run it.
#include <immintrin.h>

#include <cstddef>

#include "md5/md5.h"

namespace {

constexpr int width = 8;

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
const std::uint8_t idle_block[64] = {};

template <int s>
inline __m256i rotl(__m256i v)
{
    return _mm256_or_si256(_mm256_slli_epi32(v, s), _mm256_srli_epi32(v, 32 - s));
}

inline __m256i add(__m256i u, __m256i v)
{
    return _mm256_add_epi32(u, v);
}

// w + m + t does not wait for x, the word that the step before wrote, so
// it comes first; then f, the function of x, y and z, the rotation, and x.
template <int s>
inline void finish_step(__m256i& w, __m256i x, __m256i f, __m256i m, std::uint32_t t)
{
    const __m256i sum = add(add(w, m), _mm256_set1_epi32(static_cast<int>(t)));
    w = add(x, rotl<s>(add(sum, f)));
}

// Each function is written so that x, which the step before has just
// written, meets the other words as late as possible: F selects y or z by
// x as z ^ (x & (y ^ z)); G is (x & z) | (y & ~z); H is x ^ (y ^ z); I is
// y ^ (x | ~z), with ~z as z ^ all ones.
template <int s>
inline void step_f(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m, std::uint32_t t)
{
    finish_step<s>(w, x, _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z))), m, t);
}

template <int s>
inline void step_g(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m, std::uint32_t t)
{
    finish_step<s>(w, x, _mm256_or_si256(_mm256_and_si256(x, z), _mm256_andnot_si256(z, y)), m, t);
}

template <int s>
inline void step_h(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m, std::uint32_t t)
{
    finish_step<s>(w, x, _mm256_xor_si256(x, _mm256_xor_si256(y, z)), m, t);
}

template <int s>
inline void step_i(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m, std::uint32_t t)
{
    const __m256i not_z = _mm256_xor_si256(z, _mm256_set1_epi32(-1));
    finish_step<s>(w, x, _mm256_xor_si256(y, _mm256_or_si256(x, not_z)), m, t);
}

// rows[i] holds eight words of lane i's block; afterwards m[k] holds the
// k-th of them for every lane, lane i in element i. Pairing 32-bit words
// within each 128-bit half, then 64-bit pairs, leaves half q of r[4g + c]
// holding word 4q + c of lanes 4g to 4g + 3; then the halves are swapped.
inline void transpose(const __m256i* rows, __m256i* m)
{
    __m256i p[8];
    for (int i = 0; i < 8; i += 2) {
        p[i] = _mm256_unpacklo_epi32(rows[i], rows[i + 1]);
        p[i + 1] = _mm256_unpackhi_epi32(rows[i], rows[i + 1]);
    }
    __m256i r[8];
    for (int g = 0; g < 8; g += 4) {
        r[g] = _mm256_unpacklo_epi64(p[g], p[g + 2]);
        r[g + 1] = _mm256_unpackhi_epi64(p[g], p[g + 2]);
        r[g + 2] = _mm256_unpacklo_epi64(p[g + 1], p[g + 3]);
        r[g + 3] = _mm256_unpackhi_epi64(p[g + 1], p[g + 3]);
    }
    for (int c = 0; c < 4; c++) {
        m[c] = _mm256_permute2x128_si256(r[c], r[4 + c], 0x20);
        m[4 + c] = _mm256_permute2x128_si256(r[c], r[4 + c], 0x31);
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
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[0]));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[1]));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[2]));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[3]));

    for (std::uint32_t block = 0; block < blocks; block++) {
        __m256i low[width];
        __m256i high[width];
        for (int lane = 0; lane < width; lane++) {
            low[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next[lane]));
            high[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next[lane] + 32));
            next[lane] += stride[lane];
        }
        __m256i m[16];
        transpose(low, m);
        transpose(high, m + 8);

        const __m256i a0 = a;
        const __m256i b0 = b;
        const __m256i c0 = c;
        const __m256i d0 = d;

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

        a = add(a, a0);
        b = add(b, b0);
        c = add(c, c0);
        d = add(d, d0);
    }

    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0]), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1]), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2]), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3]), d);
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
void md5_lanes_avx2(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
