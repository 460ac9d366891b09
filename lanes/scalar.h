// One lane in a plain 32-bit word (see lanes/frame.h), for the chains:
// two to four files' blocks through the scalar steps side by side
// (lanes_grouped of this form), where a worker holds too few files to fill
// a vector group. One chain of MD5's or MD4's steps waits on each step's
// result and leaves most of the processor's integer units idle; a second
// and a third independent chain fill them, so two files move in about the
// time of one, and three nearly so; a fourth's words no longer all fit in
// the registers, but four still move in a third more than that time. The compiler keeps each chain's four words in registers and
// reads the message words where the block lies.
#pragma once

#include <cstdint>
#include <cstring>

struct lanes_scalar {
    using vec = std::uint32_t;
    static constexpr int width = 1;

    static vec add(vec u, vec v) { return u + v; }
    static vec splat(std::uint32_t t) { return t; }

    template <int s>
    static vec rotl(vec v)
    {
        return v << s | v >> (32 - s);
    }

    static vec load(const std::uint32_t* words) { return words[0]; }
    static void store(std::uint32_t* words, vec v) { words[0] = v; }

    // Word k of the lane's block, least significant byte first, in m[k].
    static void load_message(const std::uint8_t* const* next, vec* m)
    {
        for (int k = 0; k < 16; k++) {
            std::uint32_t w;
            std::memcpy(&w, next[0] + 4 * k, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = __builtin_bswap32(w);
#endif
            m[k] = w;
        }
    }
};
