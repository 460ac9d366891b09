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

}  // namespace

#if QUEX_REAL_MODE
// MS-DOS digests one file at a time: no lanes, and none of their code in
// the program.
const digest_engine md5_digest_engine = {"MD5", 16, init, update, final, held_bytes, nullptr, 0, nullptr, nullptr};
#else
void md5_contexts_of(digest_context* const* contexts, md5_context** own, int lane_count)
{
    for (int i = 0; i < lane_count; i++)
        own[i] = md5_of(contexts[i]);
}

// Widest first within each instruction set, the vector forms before the
// chains: of two forms that move as many lanes for their cost, the choice
// takes the narrower, and a processor's widest form comes first.
const lane_form* const md5_lane_forms[] = {
#if QUEX_LANES_X86
    &md5_lanes_avx512_rows[0], &md5_lanes_avx512_rows[1], &md5_lanes_avx512_rows[2],
    &md5_lanes_avx2_rows[0],   &md5_lanes_avx2_rows[1],   &md5_lanes_avx2_rows[2],
#endif
#if QUEX_LANES_NEON
    &md5_lanes_neon_rows[0],   &md5_lanes_neon_rows[1],
#endif
#if QUEX_LANES_CHAINS
    &md5_lanes_chains_rows[0], &md5_lanes_chains_rows[1], &md5_lanes_chains_rows[2],
#endif
    &md5_lanes_portable_row,
};
const int md5_lane_form_count = sizeof md5_lane_forms / sizeof md5_lane_forms[0];
static_assert(sizeof md5_lane_forms / sizeof md5_lane_forms[0] <= lane_choice_max);

lane_choice md5_lane_choice = {{&md5_lanes_portable_row}, 1, 1, {}};

const digest_engine md5_digest_engine = {"MD5", 16, init, update, final, held_bytes,
                                         md5_lane_forms, md5_lane_form_count, &md5_lane_choice,
                                         &md5_lane_choice.width};
#endif
