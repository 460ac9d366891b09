// The portable lane form: each context in turn, block by block, through
// md4_transform.
#include "lanes/frame.h"
#include "md4/md4.h"

void md4_lanes_portable(md4_context* const* contexts, const std::uint8_t* const* data,
                        std::uint32_t blocks, int lane_count)
{
    for (int lane = 0; lane < lane_count; lane++) {
        md4_context* context = contexts[lane];
        const std::uint8_t* block = data[lane];
        for (std::uint32_t b = 0; b < blocks; b++, block += 64) {
            std::uint32_t message[16];
            for (int k = 0; k < 16; k++) {
                const std::uint8_t* p = block + 4 * k;
                message[k] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                             static_cast<std::uint32_t>(p[2]) << 16 |
                             static_cast<std::uint32_t>(p[3]) << 24;
            }
            md4_transform(context->state, message);
        }
        lanes_count_blocks(context->count, blocks);
    }
}

#if !QUEX_REAL_MODE
// The driver takes a file alone through the engine's update rather than
// this row; its cost is the unit of every other row's.
const lane_form md4_lanes_portable_row = {"portable", 1, 0, 100, md4_lanes_of_records<md4_lanes_portable>};
#endif
