// Four lanes in plain C++ for any processor (see lanes/frame.h): every
// operation a loop over the four words, which the compiler turns into the
// vector instructions that its target has without asking the processor
// (SSE2 on x86-64, Advanced SIMD on 64-bit ARM), and into scalar code
// where it has none. For digests that run before the lane query, or
// whatever its answer: the self-check's seal. A file that includes this
// for a target without vector registers (the real-mode build) is told by
// the compiler that a function returning vec passes it otherwise than one
// with them would; each such function is inlined within its file, so no
// call crosses between the two, and the build silences -Wpsabi for that file.
#pragma once

#include <cstdint>
#include <cstring>

struct lanes_four {
    // The compiler's own vector type: the target's vector registers where
    // it has them, four words side by side in scalar code where not.
    typedef std::uint32_t vec __attribute__((vector_size(16)));
    static constexpr int width = 4;

    static vec add(vec u, vec v) { return u + v; }
    static vec splat(std::uint32_t t) { return vec{t, t, t, t}; }

    template <int s>
    static vec rotl(vec v)
    {
        return v << s | v >> (32 - s);
    }

    static vec load(const std::uint32_t* words)
    {
        vec v;
        std::memcpy(&v, words, sizeof v);
        return v;
    }
    static void store(std::uint32_t* words, vec v) { std::memcpy(words, &v, sizeof v); }

    // Word k of every lane's block, least significant byte first, in m[k].
    static std::uint32_t word(const std::uint8_t* p)
    {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap32(w);
#endif
        return w;
    }
    static void load_message(const std::uint8_t* const* next, vec* m)
    {
        for (int k = 0; k < 16; k++)
            m[k] = vec{word(next[0] + 4 * k), word(next[1] + 4 * k), word(next[2] + 4 * k), word(next[3] + 4 * k)};
    }
};
