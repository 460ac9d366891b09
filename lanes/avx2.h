// The operations that the AVX2 lane forms of both engines share (see
// lanes/frame.h): eight lanes, each half of a lane's block loaded as a
// row of eight words and an 8 x 8 transpose of each half. AVX2 has no
// rotation: two shifts and an OR.
//
// Only files compiled with -mavx2 include this.
#pragma once

#include <immintrin.h>

#include <cstdint>

struct lanes_avx2 {
    using vec = __m256i;
    static constexpr int width = 8;

    static vec add(vec u, vec v) { return _mm256_add_epi32(u, v); }
    static vec splat(std::uint32_t t) { return _mm256_set1_epi32(static_cast<int>(t)); }

    template <int s>
    static vec rotl(vec v)
    {
        return _mm256_or_si256(_mm256_slli_epi32(v, s), _mm256_srli_epi32(v, 32 - s));
    }

    static vec load(const std::uint32_t* words)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    }
    static void store(std::uint32_t* words, vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), v); }

    // rows[i] holds eight words of lane i's block; afterwards m[k] holds the
    // k-th of them for every lane, lane i in element i. Pairing 32-bit words
    // within each 128-bit half, then 64-bit pairs, leaves half q of r[4g + c]
    // holding word 4q + c of lanes 4g to 4g + 3; then the halves are swapped.
    static void transpose(const __m256i* rows, __m256i* m)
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

    static void load_message(const std::uint8_t* const* next, vec* m)
    {
        vec low[width];
        vec high[width];
        for (int lane = 0; lane < width; lane++) {
            low[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next[lane]));
            high[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next[lane] + 32));
        }
        transpose(low, m);
        transpose(high, m + 8);
    }
};
