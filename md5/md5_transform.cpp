// The portable MD5 block transform. Message words are assembled from the
// block's bytes at each use, so the block may lie at any address and the
// host's byte order does not matter.
#include "md5/md5.h"

#include <bit>

namespace {

// The byte at the lowest address becomes the lowest eight bits: bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t load_le32(const std::uint8_t* p)
{
    // Each byte is widened to an unsigned 32-bit value before its shift. Left as a plain uint8_t
    // it would promote to signed int, and a p[3] of 0x80 or more shifted by 24 would land in the
    // sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// w comes in by reference and is the only word a step changes; x, y and z are copies. The rotation
// count is a template argument, so it is a constant in every step, and all sums wrap modulo 2^32.
template <int s>
inline void step_f(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t m, std::uint32_t t)
{
    // A bitwise choice with x as selector: y's bit where x has a 1, z's bit where it has a 0. In
    // four bits, x = 1100, y = 1010, z = 0110 gives 1000 | 0010 = 1010.
    w = x + std::rotl(w + ((x & y) | (~x & z)) + m + t, s);
}

template <int s>
inline void step_g(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t m, std::uint32_t t)
{
    // The same kind of choice, but z selects: x's bit where z is 1, y's where it is 0. The same
    // sample bits give 0100 | 1000 = 1100.
    w = x + std::rotl(w + ((x & z) | (y & ~z)) + m + t, s);
}

template <int s>
inline void step_h(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t m, std::uint32_t t)
{
    // A result bit is 1 when an odd number of the three inputs have a 1 there.
    w = x + std::rotl(w + (x ^ y ^ z) + m + t, s);
}

template <int s>
inline void step_i(std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t m, std::uint32_t t)
{
    // For the sample bits ~z is 1001, x | ~z is 1101, and the exclusive OR with y gives 0111.
    w = x + std::rotl(w + (y ^ (x | ~z)) + m + t, s);
}

}  // namespace

// Updates the four chaining words in place from exactly 64 bytes at block. Each result is the
// start for the next block, so a message's blocks must go through in order.
void md5_transform(std::uint32_t* words, const std::uint8_t* block)
{
    // The steps run on copies, because words must keep the starting values until the additions at
    // the end.
    std::uint32_t a = words[0];
    std::uint32_t b = words[1];
    std::uint32_t c = words[2];
    std::uint32_t d = words[3];

    // The written word goes a, d, c, b and round again, and each step's x is the word just
    // written, so the steps can't be reordered. This round takes the words in order, at offsets 0,
    // 4, 8 up to 60.
    step_f< 7>(a, b, c, d, load_le32(block +  0), 0xd76aa478);
    step_f<12>(d, a, b, c, load_le32(block +  4), 0xe8c7b756);
    step_f<17>(c, d, a, b, load_le32(block +  8), 0x242070db);
    step_f<22>(b, c, d, a, load_le32(block + 12), 0xc1bdceee);
    step_f< 7>(a, b, c, d, load_le32(block + 16), 0xf57c0faf);
    step_f<12>(d, a, b, c, load_le32(block + 20), 0x4787c62a);
    step_f<17>(c, d, a, b, load_le32(block + 24), 0xa8304613);
    step_f<22>(b, c, d, a, load_le32(block + 28), 0xfd469501);
    step_f< 7>(a, b, c, d, load_le32(block + 32), 0x698098d8);
    step_f<12>(d, a, b, c, load_le32(block + 36), 0x8b44f7af);
    step_f<17>(c, d, a, b, load_le32(block + 40), 0xffff5bb1);
    step_f<22>(b, c, d, a, load_le32(block + 44), 0x895cd7be);
    step_f< 7>(a, b, c, d, load_le32(block + 48), 0x6b901122);
    step_f<12>(d, a, b, c, load_le32(block + 52), 0xfd987193);
    step_f<17>(c, d, a, b, load_le32(block + 56), 0xa679438e);
    step_f<22>(b, c, d, a, load_le32(block + 60), 0x49b40821);

    // Here the offset starts at 4 and grows by 20 modulo 64, five words at a time: after 60 comes
    // 80 - 64 = 16. Each word is still used once.
    step_g< 5>(a, b, c, d, load_le32(block +  4), 0xf61e2562);
    step_g< 9>(d, a, b, c, load_le32(block + 24), 0xc040b340);
    step_g<14>(c, d, a, b, load_le32(block + 44), 0x265e5a51);
    step_g<20>(b, c, d, a, load_le32(block +  0), 0xe9b6c7aa);
    step_g< 5>(a, b, c, d, load_le32(block + 20), 0xd62f105d);
    step_g< 9>(d, a, b, c, load_le32(block + 40), 0x02441453);
    step_g<14>(c, d, a, b, load_le32(block + 60), 0xd8a1e681);
    step_g<20>(b, c, d, a, load_le32(block + 16), 0xe7d3fbc8);
    step_g< 5>(a, b, c, d, load_le32(block + 36), 0x21e1cde6);
    step_g< 9>(d, a, b, c, load_le32(block + 56), 0xc33707d6);
    step_g<14>(c, d, a, b, load_le32(block + 12), 0xf4d50d87);
    step_g<20>(b, c, d, a, load_le32(block + 32), 0x455a14ed);
    step_g< 5>(a, b, c, d, load_le32(block + 52), 0xa9e3e905);
    step_g< 9>(d, a, b, c, load_le32(block +  8), 0xfcefa3f8);
    step_g<14>(c, d, a, b, load_le32(block + 28), 0x676f02d9);
    step_g<20>(b, c, d, a, load_le32(block + 48), 0x8d2a4c8a);

    // The offset starts at 20 and grows by 12 modulo 64, three words at a time, so 56 is followed
    // by 4.
    step_h< 4>(a, b, c, d, load_le32(block + 20), 0xfffa3942);
    step_h<11>(d, a, b, c, load_le32(block + 32), 0x8771f681);
    step_h<16>(c, d, a, b, load_le32(block + 44), 0x6d9d6122);
    step_h<23>(b, c, d, a, load_le32(block + 56), 0xfde5380c);
    step_h< 4>(a, b, c, d, load_le32(block +  4), 0xa4beea44);
    step_h<11>(d, a, b, c, load_le32(block + 16), 0x4bdecfa9);
    step_h<16>(c, d, a, b, load_le32(block + 28), 0xf6bb4b60);
    step_h<23>(b, c, d, a, load_le32(block + 40), 0xbebfbc70);
    step_h< 4>(a, b, c, d, load_le32(block + 52), 0x289b7ec6);
    step_h<11>(d, a, b, c, load_le32(block +  0), 0xeaa127fa);
    step_h<16>(c, d, a, b, load_le32(block + 12), 0xd4ef3085);
    step_h<23>(b, c, d, a, load_le32(block + 24), 0x04881d05);
    step_h< 4>(a, b, c, d, load_le32(block + 36), 0xd9d4d039);
    step_h<11>(d, a, b, c, load_le32(block + 48), 0xe6db99e5);
    step_h<16>(c, d, a, b, load_le32(block + 60), 0x1fa27cf8);
    step_h<23>(b, c, d, a, load_le32(block +  8), 0xc4ac5665);

    // The offset starts at 0 and grows by 28 modulo 64, seven words at a time: 0, 28, 56, then 84
    // - 64 = 20.
    step_i< 6>(a, b, c, d, load_le32(block +  0), 0xf4292244);
    step_i<10>(d, a, b, c, load_le32(block + 28), 0x432aff97);
    step_i<15>(c, d, a, b, load_le32(block + 56), 0xab9423a7);
    step_i<21>(b, c, d, a, load_le32(block + 20), 0xfc93a039);
    step_i< 6>(a, b, c, d, load_le32(block + 48), 0x655b59c3);
    step_i<10>(d, a, b, c, load_le32(block + 12), 0x8f0ccc92);
    step_i<15>(c, d, a, b, load_le32(block + 40), 0xffeff47d);
    step_i<21>(b, c, d, a, load_le32(block +  4), 0x85845dd1);
    step_i< 6>(a, b, c, d, load_le32(block + 32), 0x6fa87e4f);
    step_i<10>(d, a, b, c, load_le32(block + 60), 0xfe2ce6e0);
    step_i<15>(c, d, a, b, load_le32(block + 24), 0xa3014314);
    step_i<21>(b, c, d, a, load_le32(block + 52), 0x4e0811a1);
    step_i< 6>(a, b, c, d, load_le32(block + 16), 0xf7537e82);
    step_i<10>(d, a, b, c, load_le32(block + 44), 0xbd3af235);
    step_i<15>(c, d, a, b, load_le32(block +  8), 0x2ad7d2bb);
    step_i<21>(b, c, d, a, load_le32(block + 36), 0xeb86d391);

    // Adding the starting values, modulo 2^32, is what makes the transform hard to invert: each
    // step alone can be undone by anyone who knows the block.
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
}
