// MD5 as the driver knows it: its record, whose operations hand the
// engine's own context on to the engine's own functions.
#include "md5/md5.h"

static_assert(sizeof(md5_context) <= sizeof(digest_context) && alignof(md5_context) <= alignof(digest_context),
              "an MD5 context fits in the driver's room for one");
static_assert(md5_lanes_max <= digest_lanes_max);

namespace {

md5_context* md5_of(digest_context* context)
{
    return reinterpret_cast<md5_context*>(context->bytes);
}

void init(digest_context* context)
{
    md5_init(md5_of(context));
}

void update(digest_context* context, const std::uint8_t* data, std::uint16_t len)
{
    md5_update(md5_of(context), data, len);
}

void final(std::uint8_t* digest, digest_context* context)
{
    md5_final(digest, md5_of(context));
}

std::uint32_t held_bytes(const digest_context* context)
{
    return (reinterpret_cast<const md5_context*>(context->bytes)->count[0] >> 3) & 63;
}

void lanes(digest_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks, int lane_count)
{
    md5_context* own[md5_lanes_max];
    for (int i = 0; i < lane_count; i++)
        own[i] = md5_of(contexts[i]);
    md5_lanes_hook(own, data, blocks, lane_count);
}

}  // namespace

const digest_engine md5_digest_engine = {"MD5", 16, init, update, final, held_bytes, lanes, &md5_lanes_width};
