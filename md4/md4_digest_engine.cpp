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

}  // namespace

#if QUEX_REAL_MODE
// MS-DOS digests one file at a time: no lanes, and none of their code in
// the program.
const digest_engine md4_digest_engine = {"MD4", 16, init, update, final, held_bytes, nullptr, 0, nullptr, nullptr};
#else
void md4_contexts_of(digest_context* const* contexts, md4_context** own, int lane_count)
{
    for (int i = 0; i < lane_count; i++)
        own[i] = md4_of(contexts[i]);
}

// Widest first within each instruction set, the vector forms before the
// chains: of two forms that move as many lanes for their cost, the choice
// takes the narrower, and a processor's widest form comes first.
const lane_form* const md4_lane_forms[] = {
#if QUEX_LANES_X86
    &md4_lanes_avx512_rows[0], &md4_lanes_avx512_rows[1], &md4_lanes_avx512_rows[2],
    &md4_lanes_avx2_rows[0],   &md4_lanes_avx2_rows[1],   &md4_lanes_avx2_rows[2],
#endif
#if QUEX_LANES_NEON
    &md4_lanes_neon_rows[0],   &md4_lanes_neon_rows[1],
#endif
#if QUEX_LANES_CHAINS
    &md4_lanes_chains_rows[0], &md4_lanes_chains_rows[1], &md4_lanes_chains_rows[2],
#endif
    &md4_lanes_portable_row,
};
const int md4_lane_form_count = sizeof md4_lane_forms / sizeof md4_lane_forms[0];
static_assert(sizeof md4_lane_forms / sizeof md4_lane_forms[0] <= lane_choice_max);

lane_choice md4_lane_choice = {{&md4_lanes_portable_row}, 1, 1, {}};

const digest_engine md4_digest_engine = {"MD4", 16, init, update, final, held_bytes,
                                         md4_lane_forms, md4_lane_form_count, &md4_lane_choice,
                                         &md4_lane_choice.width};
#endif
