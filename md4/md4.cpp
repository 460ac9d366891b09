// MD4 context operations. Every byte goes through buffer, and every full
// block is decoded into sixteen words before md4_transform sees it; the
// caller's data is never transformed where it lies.
#include "md4/md4.h"

#include <cstring>

const std::uint8_t md4_padding[64] = {0x80};

namespace {

// Words 0 to count - 1 from buffer, least significant byte first, so the
// host's byte order does not matter.
inline void decode_words(std::uint32_t* message, const std::uint8_t* buffer, int count)
{
    for (int k = 0; k < count; k++) {
        const std::uint8_t* p = buffer + 4 * k;
        message[k] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

}  // namespace

void md4_init(md4_context* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md4_update(md4_context* context, const std::uint8_t* data, std::uint16_t len)
{
    std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    std::uint32_t left = len;

    const std::uint32_t bits = left << 3;
    if (context->count[0] + bits < context->count[0])
        context->count[1]++;
    context->count[0] += bits;
    // Zero for every 16-bit length; kept so a wider length stays exact.
    context->count[1] += left >> 29;

    while (left != 0) {
        // The bytes that fit go in one by one, but in a loop with no test
        // inside, which the compiler turns into wide loads and stores; a
        // test for a full block after each byte would leave every decoded
        // word waiting on four single-byte stores.
        const std::uint32_t room = 64 - index;
        const std::uint32_t take = left < room ? left : room;
        std::uint8_t* to = context->buffer + index;
        for (std::uint32_t i = 0; i < take; i++)
            to[i] = data[i];
        data += take;
        left -= take;
        index += take;

        if (index == 64) {
            std::uint32_t message[16];
            decode_words(message, context->buffer, 16);
            md4_transform(context->state, message);
            index = 0;
        }
    }
}

void md4_final(std::uint8_t* digest, md4_context* context)
{
    // The count before padding is the one that enters the digest.
    std::uint32_t message[16];
    message[14] = context->count[0];
    message[15] = context->count[1];

    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t pad_length = index < 56 ? 56 - index : 120 - index;
    md4_update(context, md4_padding, static_cast<std::uint16_t>(pad_length));

    // buffer now holds exactly 56 bytes; the last block is words 0 to 13
    // from them and the count above, and never exists as 64 bytes.
    decode_words(message, context->buffer, 14);
    md4_transform(context->state, message);

    for (int i = 0; i < 4; i++) {
        const std::uint32_t word = context->state[i];
        digest[4 * i] = static_cast<std::uint8_t>(word);
        digest[4 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        digest[4 * i + 2] = static_cast<std::uint8_t>(word >> 16);
        digest[4 * i + 3] = static_cast<std::uint8_t>(word >> 24);
    }
    // Nothing of the message stays behind: not its last block, not its
    // chaining words, not its length.
    std::memset(context, 0, sizeof *context);
}
