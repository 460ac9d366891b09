// MD4 as the driver knows it: its record, whose operations hand the
// engine's own context on to the engine's own functions.
#include "md4/md4.h"

static_assert(sizeof(md4_context) <= sizeof(digest_context) && alignof(md4_context) <= alignof(digest_context),
              "an MD4 context fits in the driver's room for one");
static_assert(md4_lanes_max <= digest_lanes_max);

namespace {

md4_context* md4_of(digest_context* context)
{
    return reinterpret_cast<md4_context*>(context->bytes);
}

void init(digest_context* context)
{
    md4_init(md4_of(context));
}

void update(digest_context* context, const std::uint8_t* data, std::uint16_t len)
{
    md4_update(md4_of(context), data, len);
}

void final(std::uint8_t* digest, digest_context* context)
{
    md4_final(digest, md4_of(context));
}

std::uint32_t held_bytes(const digest_context* context)
{
    return (reinterpret_cast<const md4_context*>(context->bytes)->count[0] >> 3) & 63;
}

void lanes(digest_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks, int lane_count)
{
    md4_context* own[md4_lanes_max];
    for (int i = 0; i < lane_count; i++)
        own[i] = md4_of(contexts[i]);
    md4_lanes_hook(own, data, blocks, lane_count);
}

}  // namespace

const digest_engine md4_digest_engine = {"MD4", 16, init, update, final, held_bytes, lanes, &md4_lanes_width};
