// The MD5 transform for processors with 32-bit registers.
//
// This is the C++ form; on 32-bit x86 Linux the routine behind the hook
// is md5_transform_386.S, and this one is built as md5_transform_386_cxx.
//
// Four working words and the two temporaries of each step stay in
// registers; each message word is one 32-bit load from the block, at any
// address, four times per block (once per round). Constants and rotation
// counts are immediates of their step.
#include "md5/md5.h"

#include <bit>
#include <cstring>

namespace {

// The processor's own load where it is little-endian: memcpy is how C++
// says "unaligned" without undefined behaviour, and it compiles to one mov
// on x86. A big-endian host assembles the word from its bytes.
inline std::uint32_t message_word(const std::uint8_t* block, int k)
{
    const std::uint8_t* p = block + 4 * k;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

// Without this barrier GCC loads the sixteen words once, at the top, and
// spills them to the stack for the later rounds: a copy of the message,
// six saved registers and no gain in speed. With it, each step reads its
// word from the block, in place, and the routine touches no stack at all.
inline void read_in_place()
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" ::: "memory");
#endif
}

// GCC rewrites G's (z AND x) OR ((NOT z) AND y) as ((x XOR y) AND z) XOR
// y: one instruction fewer, but three deep in x, the word the step before
// has just made. Hiding u from the rewrite keeps the RFC's form, in which
// u is ready early and x is only two deep: one step less on the critical
// path in each of the 16 G steps.
inline void keep_form(std::uint32_t& u)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(u));
#else
    (void)u;
#endif
}

// Each step: w += f(x, y, z); w += X[k]; w += T; w = rotl(w, s); w += x.

template <int k, int s, std::uint32_t T>
inline void f_step(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   const std::uint8_t* block)
{
    std::uint32_t t = x & y;
    const std::uint32_t u = ~x & z;
    t |= u;
    w += t;
    read_in_place();
    w += message_word(block, k);
    w += T;
    w = std::rotl(w, s);
    w += x;
}

template <int k, int s, std::uint32_t T>
inline void g_step(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   const std::uint8_t* block)
{
    std::uint32_t t = z & x;
    std::uint32_t u = ~z & y;
    keep_form(u);
    t |= u;
    w += t;
    read_in_place();
    w += message_word(block, k);
    w += T;
    w = std::rotl(w, s);
    w += x;
}

template <int k, int s, std::uint32_t T>
inline void h_step(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   const std::uint8_t* block)
{
    std::uint32_t t = x ^ y;
    t ^= z;
    w += t;
    read_in_place();
    w += message_word(block, k);
    w += T;
    w = std::rotl(w, s);
    w += x;
}

template <int k, int s, std::uint32_t T>
inline void i_step(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   const std::uint8_t* block)
{
    std::uint32_t t = ~z;
    t |= x;
    t ^= y;
    w += t;
    read_in_place();
    w += message_word(block, k);
    w += T;
    w = std::rotl(w, s);
    w += x;
}

}  // namespace

#if QUEX_MD5_386_IN_ASSEMBLY
void md5_transform_386_cxx(std::uint32_t* words, const std::uint8_t* block)
#else
void md5_transform_386(std::uint32_t* words, const std::uint8_t* block)
#endif
{
    std::uint32_t a = words[0];
    std::uint32_t b = words[1];
    std::uint32_t c = words[2];
    std::uint32_t d = words[3];

    f_step< 0,  7, 0xd76aa478>(a, b, c, d, block);
    f_step< 1, 12, 0xe8c7b756>(d, a, b, c, block);
    f_step< 2, 17, 0x242070db>(c, d, a, b, block);
    f_step< 3, 22, 0xc1bdceee>(b, c, d, a, block);
    f_step< 4,  7, 0xf57c0faf>(a, b, c, d, block);
    f_step< 5, 12, 0x4787c62a>(d, a, b, c, block);
    f_step< 6, 17, 0xa8304613>(c, d, a, b, block);
    f_step< 7, 22, 0xfd469501>(b, c, d, a, block);
    f_step< 8,  7, 0x698098d8>(a, b, c, d, block);
    f_step< 9, 12, 0x8b44f7af>(d, a, b, c, block);
    f_step<10, 17, 0xffff5bb1>(c, d, a, b, block);
    f_step<11, 22, 0x895cd7be>(b, c, d, a, block);
    f_step<12,  7, 0x6b901122>(a, b, c, d, block);
    f_step<13, 12, 0xfd987193>(d, a, b, c, block);
    f_step<14, 17, 0xa679438e>(c, d, a, b, block);
    f_step<15, 22, 0x49b40821>(b, c, d, a, block);

    g_step< 1,  5, 0xf61e2562>(a, b, c, d, block);
    g_step< 6,  9, 0xc040b340>(d, a, b, c, block);
    g_step<11, 14, 0x265e5a51>(c, d, a, b, block);
    g_step< 0, 20, 0xe9b6c7aa>(b, c, d, a, block);
    g_step< 5,  5, 0xd62f105d>(a, b, c, d, block);
    g_step<10,  9, 0x02441453>(d, a, b, c, block);
    g_step<15, 14, 0xd8a1e681>(c, d, a, b, block);
    g_step< 4, 20, 0xe7d3fbc8>(b, c, d, a, block);
    g_step< 9,  5, 0x21e1cde6>(a, b, c, d, block);
    g_step<14,  9, 0xc33707d6>(d, a, b, c, block);
    g_step< 3, 14, 0xf4d50d87>(c, d, a, b, block);
    g_step< 8, 20, 0x455a14ed>(b, c, d, a, block);
    g_step<13,  5, 0xa9e3e905>(a, b, c, d, block);
    g_step< 2,  9, 0xfcefa3f8>(d, a, b, c, block);
    g_step< 7, 14, 0x676f02d9>(c, d, a, b, block);
    g_step<12, 20, 0x8d2a4c8a>(b, c, d, a, block);

    h_step< 5,  4, 0xfffa3942>(a, b, c, d, block);
    h_step< 8, 11, 0x8771f681>(d, a, b, c, block);
    h_step<11, 16, 0x6d9d6122>(c, d, a, b, block);
    h_step<14, 23, 0xfde5380c>(b, c, d, a, block);
    h_step< 1,  4, 0xa4beea44>(a, b, c, d, block);
    h_step< 4, 11, 0x4bdecfa9>(d, a, b, c, block);
    h_step< 7, 16, 0xf6bb4b60>(c, d, a, b, block);
    h_step<10, 23, 0xbebfbc70>(b, c, d, a, block);
    h_step<13,  4, 0x289b7ec6>(a, b, c, d, block);
    h_step< 0, 11, 0xeaa127fa>(d, a, b, c, block);
    h_step< 3, 16, 0xd4ef3085>(c, d, a, b, block);
    h_step< 6, 23, 0x04881d05>(b, c, d, a, block);
    h_step< 9,  4, 0xd9d4d039>(a, b, c, d, block);
    h_step<12, 11, 0xe6db99e5>(d, a, b, c, block);
    h_step<15, 16, 0x1fa27cf8>(c, d, a, b, block);
    h_step< 2, 23, 0xc4ac5665>(b, c, d, a, block);

    i_step< 0,  6, 0xf4292244>(a, b, c, d, block);
    i_step< 7, 10, 0x432aff97>(d, a, b, c, block);
    i_step<14, 15, 0xab9423a7>(c, d, a, b, block);
    i_step< 5, 21, 0xfc93a039>(b, c, d, a, block);
    i_step<12,  6, 0x655b59c3>(a, b, c, d, block);
    i_step< 3, 10, 0x8f0ccc92>(d, a, b, c, block);
    i_step<10, 15, 0xffeff47d>(c, d, a, b, block);
    i_step< 1, 21, 0x85845dd1>(b, c, d, a, block);
    i_step< 8,  6, 0x6fa87e4f>(a, b, c, d, block);
    i_step<15, 10, 0xfe2ce6e0>(d, a, b, c, block);
    i_step< 6, 15, 0xa3014314>(c, d, a, b, block);
    i_step<13, 21, 0x4e0811a1>(b, c, d, a, block);
    i_step< 4,  6, 0xf7537e82>(a, b, c, d, block);
    i_step<11, 10, 0xbd3af235>(d, a, b, c, block);
    i_step< 2, 15, 0x2ad7d2bb>(c, d, a, b, block);
    i_step< 9, 21, 0xeb86d391>(b, c, d, a, block);

    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
}
