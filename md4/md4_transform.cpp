// The MD4 block transform: 48 steps written out, each with its message
// word, rotation and constant fixed, so nothing is looked up at run time.
#include "md4/md4.h"

#include <bit>

namespace {

constexpr std::uint32_t round2_constant = 0x5a827999;
constexpr std::uint32_t round3_constant = 0x6ed9eba1;

// Each step adds a message word and a function of the other three chaining
// words x, y and z to the chaining word target, and rotates it. x is the
// word that the previous step wrote, so the forms below keep x as late as
// possible. Round 1 selects y or z by x, which equals z ^ (x & (y ^ z)).
// Round 2 takes the majority: y & z and x & (y ^ z) never share a bit, so
// their sum equals the OR of the three pairs, and only one AND and one add
// wait for x.
inline void round1(std::uint32_t& target, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t message_word, int rotation)
{
    target = std::rotl(target + message_word + (z ^ (x & (y ^ z))), rotation);
}

inline void round2(std::uint32_t& target, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t message_word, int rotation)
{
    target = std::rotl(target + message_word + round2_constant + (y & z) + (x & (y ^ z)), rotation);
}

inline void round3(std::uint32_t& target, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                   std::uint32_t message_word, int rotation)
{
    target = std::rotl(target + message_word + round3_constant + (y ^ z ^ x), rotation);
}

}  // namespace

void md4_transform(std::uint32_t* words, const std::uint32_t* message)
{
    std::uint32_t a = words[0];
    std::uint32_t b = words[1];
    std::uint32_t c = words[2];
    std::uint32_t d = words[3];

    round1(a, b, c, d, message[0], 3);
    round1(d, a, b, c, message[1], 7);
    round1(c, d, a, b, message[2], 11);
    round1(b, c, d, a, message[3], 19);
    round1(a, b, c, d, message[4], 3);
    round1(d, a, b, c, message[5], 7);
    round1(c, d, a, b, message[6], 11);
    round1(b, c, d, a, message[7], 19);
    round1(a, b, c, d, message[8], 3);
    round1(d, a, b, c, message[9], 7);
    round1(c, d, a, b, message[10], 11);
    round1(b, c, d, a, message[11], 19);
    round1(a, b, c, d, message[12], 3);
    round1(d, a, b, c, message[13], 7);
    round1(c, d, a, b, message[14], 11);
    round1(b, c, d, a, message[15], 19);

    round2(a, b, c, d, message[0], 3);
    round2(d, a, b, c, message[4], 5);
    round2(c, d, a, b, message[8], 9);
    round2(b, c, d, a, message[12], 13);
    round2(a, b, c, d, message[1], 3);
    round2(d, a, b, c, message[5], 5);
    round2(c, d, a, b, message[9], 9);
    round2(b, c, d, a, message[13], 13);
    round2(a, b, c, d, message[2], 3);
    round2(d, a, b, c, message[6], 5);
    round2(c, d, a, b, message[10], 9);
    round2(b, c, d, a, message[14], 13);
    round2(a, b, c, d, message[3], 3);
    round2(d, a, b, c, message[7], 5);
    round2(c, d, a, b, message[11], 9);
    round2(b, c, d, a, message[15], 13);

    round3(a, b, c, d, message[0], 3);
    round3(d, a, b, c, message[8], 9);
    round3(c, d, a, b, message[4], 11);
    round3(b, c, d, a, message[12], 15);
    round3(a, b, c, d, message[2], 3);
    round3(d, a, b, c, message[10], 9);
    round3(c, d, a, b, message[6], 11);
    round3(b, c, d, a, message[14], 15);
    round3(a, b, c, d, message[1], 3);
    round3(d, a, b, c, message[9], 9);
    round3(c, d, a, b, message[5], 11);
    round3(b, c, d, a, message[13], 15);
    round3(a, b, c, d, message[3], 3);
    round3(d, a, b, c, message[11], 9);
    round3(c, d, a, b, message[7], 11);
    round3(b, c, d, a, message[15], 15);

    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
}
