// The operations that the AVX-512F lane forms of both engines share (see
// lanes/frame.h): sixteen lanes, a lane's block loaded as one row of
// sixteen words and a 16 x 16 transpose of the rows; a rotation is one
// vprold.
//
// Only files compiled with -mavx512f include this.
#pragma once

#include <immintrin.h>

#include <cstdint>

struct lanes_avx512 {
    using vec = __m512i;
    static constexpr int width = 16;

    static vec add(vec u, vec v) { return _mm512_add_epi32(u, v); }
    static vec splat(std::uint32_t t) { return _mm512_set1_epi32(static_cast<int>(t)); }

    template <int s>
    static vec rotl(vec v)
    {
        return _mm512_rol_epi32(v, s);
    }

    static vec load(const std::uint32_t* words) { return _mm512_loadu_si512(words); }
    static void store(std::uint32_t* words, vec v) { _mm512_storeu_si512(words, v); }

    // rows[i] holds words 0 to 15 of lane i's block; afterwards m[k] holds word
    // k of every lane, lane i in element i. Three rounds of pairing: 32-bit
    // words within each 128-bit quarter, then 64-bit pairs, which leaves
    // quarter q of r[4g + c] holding word 4q + c of lanes 4g to 4g + 3; then a
    // 4 x 4 transpose of the quarters.
    static void transpose(const __m512i* rows, __m512i* m)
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

    static void load_message(const std::uint8_t* const* next, vec* m)
    {
        vec rows[width];
        for (int lane = 0; lane < width; lane++)
            rows[lane] = _mm512_loadu_si512(next[lane]);
        transpose(rows, m);
    }
};
