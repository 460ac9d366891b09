// The MD4 lane form for AVX2: eight contexts side by side, each in one
// 32-bit lane of the registers, the message words transposed from the
// eight blocks as in the MD5 form. AVX2 has no rotation and no three-input
// logic: two shifts and an OR, and the round functions written out.
//
// Compiled with -mavx2, and called only where processor_lanes() says the
// processor and its system can run it.
#include <immintrin.h>

#include <cstddef>

#include "md4/md4.h"

namespace {

constexpr int width = 8;

constexpr std::uint32_t round2_constant = 0x5a827999;
constexpr std::uint32_t round3_constant = 0x6ed9eba1;

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
const std::uint8_t idle_block[64] = {};

inline __m256i add(__m256i u, __m256i v)
{
    return _mm256_add_epi32(u, v);
}

template <int s>
inline __m256i rotl(__m256i v)
{
    return _mm256_or_si256(_mm256_slli_epi32(v, s), _mm256_srli_epi32(v, 32 - s));
}

// Round 1 selects y or z by x: z ^ (x & (y ^ z)). Round 2 takes the
// majority: (y & z) | (x & (y | z)). The sum that does not wait for x, the
// word that the step before wrote, comes first.
template <int s>
inline void round1(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m)
{
    const __m256i f = _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)));
    w = rotl<s>(add(add(w, m), f));
}

template <int s>
inline void round2(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m)
{
    const __m256i sum = add(add(w, m), _mm256_set1_epi32(static_cast<int>(round2_constant)));
    const __m256i g = _mm256_or_si256(_mm256_and_si256(y, z), _mm256_and_si256(x, _mm256_or_si256(y, z)));
    w = rotl<s>(add(sum, g));
}

template <int s>
inline void round3(__m256i& w, __m256i x, __m256i y, __m256i z, __m256i m)
{
    const __m256i sum = add(add(w, m), _mm256_set1_epi32(static_cast<int>(round3_constant)));
    w = rotl<s>(add(sum, _mm256_xor_si256(_mm256_xor_si256(y, z), x)));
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

    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0]), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1]), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2]), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3]), d);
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
void md4_lanes_avx2(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count)
{
    for (int first = 0; first < lane_count; first += width)
        advance(contexts + first, data + first, blocks,
                lane_count - first < width ? lane_count - first : width);
}
