// The portable lane form: each context in turn, block by block, through
// whichever single transform the run has chosen.
#include "lanes/frame.h"
#include "md5/md5.h"

void md5_lanes_portable(md5_context* const* contexts, const std::uint8_t* const* data,
                        std::uint32_t blocks, int lane_count)
{
    for (int lane = 0; lane < lane_count; lane++) {
        md5_context* context = contexts[lane];
        const std::uint8_t* block = data[lane];
        for (std::uint32_t b = 0; b < blocks; b++, block += 64)
            md5_transform_hook(context->state, block);
        lanes_count_blocks(context->count, blocks);
    }
}

#if !QUEX_REAL_MODE
// The driver takes a file alone through the engine's update rather than
// this row; its cost is the unit of every other row's.
const lane_form md5_lanes_portable_row = {"portable", 1, 0, 100, md5_lanes_of_records<md5_lanes_portable>};
#endif
