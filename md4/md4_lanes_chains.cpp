// The MD4 chains: two to four contexts through the scalar steps side by
// side (lanes/scalar.h), each chain one file's blocks, for a worker that
// holds two to four files. More contexts than four go through three at a
// time.
#include "lanes/frame.h"
#include "lanes/scalar.h"
#include "md4/md4.h"
#include "md4/md4_lane_rounds.h"

namespace {

struct md4_scalar : lanes_scalar {
    static vec f(vec x, vec y, vec z) { return z ^ (x & (y ^ z)); }
    static vec g(vec x, vec y, vec z) { return (y & z) | (x & (y | z)); }
    static vec h(vec x, vec y, vec z) { return x ^ y ^ z; }

    using steps = md4_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md4_lane_rounds<md4_scalar>(a, b, c, d, m); }
};

}  // namespace

void md4_lanes_chains(md4_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count)
{
    // Four chains want more registers than there are, but the spills cost
    // less than a fourth file run on its own after three. Fewer than three
    // take the code of three, with a chain or two idle, which costs them
    // nothing in time and spares the executable the code of one chain.
    if (lane_count == 4) {
        lanes_advance<lanes_grouped<md4_scalar, 4>>(contexts, data, blocks, lane_count);
        return;
    }
    for (int first = 0; first < lane_count; first += 3) {
        const int count = lane_count - first < 3 ? lane_count - first : 3;
        lanes_advance<lanes_grouped<md4_scalar, 3>>(contexts + first, data + first, blocks, count);
    }
}

const lane_form md4_lanes_chains_rows[3] = {
    {"chains-4", 4, 0, 153, md4_lanes_of_records<md4_lanes_chains>},
    {"chains-3", 3, 0, 121, md4_lanes_of_records<md4_lanes_chains>},
    {"chains-2", 2, 0, 101, md4_lanes_of_records<md4_lanes_chains>},
};
