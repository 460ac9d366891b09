// The portable lane form: each context in turn, block by block, through
// whichever single transform the run has chosen.
#include "md5/md5.h"

md5_lanes_function md5_lanes_hook = md5_lanes_portable;
int md5_lanes_width = 1;

void md5_lanes_portable(md5_context* const* contexts, const std::uint8_t* const* data,
                        std::uint32_t blocks, int lane_count)
{
    // The bit count grows by blocks * 512, which may pass 2^32 bits in one
    // call: the carry goes into the high word.
    const std::uint64_t bits = static_cast<std::uint64_t>(blocks) << 9;
    for (int lane = 0; lane < lane_count; lane++) {
        md5_context* context = contexts[lane];
        const std::uint8_t* block = data[lane];
        for (std::uint32_t b = 0; b < blocks; b++, block += 64)
            md5_transform_hook(context->state, block);
        const std::uint64_t count =
            (static_cast<std::uint64_t>(context->count[1]) << 32 | context->count[0]) + bits;
        context->count[0] = static_cast<std::uint32_t>(count);
        context->count[1] = static_cast<std::uint32_t>(count >> 32);
    }
}
