// MD4 context operations.
#include "md4/md4.h"

const std::uint8_t md4_padding[64] = {0x80};

void md4_init(md4_context* context)
{
    (void)context;
}

void md4_update(md4_context* context, const std::uint8_t* data, std::uint16_t len)
{
    (void)context;
    (void)data;
    (void)len;
}

void md4_final(md4_context* context)
{
    (void)context;
}
