// MD5 context operations: init, update, final, and the byte encoder.
// Block transforms live in their own files and are reached only through
// md5_transform_hook.
#include "md5/md5.h"

#include <cstring>

md5_transform_function md5_transform_hook = md5_transform;

const std::uint8_t md5_padding[64] = {0x80};

void md5_init(md5_context* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5_update(md5_context* context, const std::uint8_t* data, std::uint16_t len)
{
    std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t length = len;
    const std::uint32_t bits = length << 3;

    context->count[0] += bits;
    if (context->count[0] < bits)
        context->count[1]++;
    context->count[1] += length >> 29;

    const std::uint32_t room = 64 - index;
    std::uint32_t i = 0;
    if (length >= room) {
        std::memcpy(&context->buffer[index], data, room);
        md5_transform_hook(context->state, context->buffer);
        // Whole blocks of the caller's data are transformed where they lie.
        // Written as i + 64 <= length with 32-bit operands: length is at
        // most 65535, so the sum cannot wrap.
        for (i = room; i + 64 <= length; i += 64)
            md5_transform_hook(context->state, data + i);
        index = 0;
    }
    if (length > i)
        std::memcpy(&context->buffer[index], data + i, length - i);
}

void md5_final(std::uint8_t* digest, md5_context* context)
{
    std::uint8_t bit_count[8];
    encode_le32(bit_count, context->count, 8);

    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t pad_length = index < 56 ? 56 - index : 120 - index;
    md5_update(context, md5_padding, static_cast<std::uint16_t>(pad_length));
    md5_update(context, bit_count, 8);

    encode_le32(digest, context->state, 16);
    std::memset(context, 0, sizeof *context);
}

void encode_le32(std::uint8_t* output, const std::uint32_t* input, std::uint16_t len)
{
    for (std::uint32_t j = 0; j < len; j += 4) {
        const std::uint32_t word = input[j / 4];
        output[j] = static_cast<std::uint8_t>(word);
        output[j + 1] = static_cast<std::uint8_t>(word >> 8);
        output[j + 2] = static_cast<std::uint8_t>(word >> 16);
        output[j + 3] = static_cast<std::uint8_t>(word >> 24);
    }
}
