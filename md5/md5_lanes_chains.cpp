// The MD5 chains: two to four contexts through the scalar steps side by
// side (lanes/scalar.h), each chain one file's blocks, for a worker that
// holds two to four files. More contexts than four go through three at a
// time.
#include "lanes/frame.h"
#include "lanes/scalar.h"
#include "md5/md5.h"
#include "md5/md5_lane_rounds.h"

namespace {

// The round functions in the forms of md5_transform_386's.
struct md5_scalar : lanes_scalar {
    static vec f(vec x, vec y, vec z) { return z ^ (x & (y ^ z)); }
    static vec g(vec x, vec y, vec z) { return (x & z) | (y & ~z); }
    static vec h(vec x, vec y, vec z) { return x ^ y ^ z; }
    static vec i(vec x, vec y, vec z) { return y ^ (x | ~z); }

    using steps = md5_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md5_lane_rounds<md5_scalar>(a, b, c, d, m); }
};

}  // namespace

void md5_lanes_chains(md5_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count)
{
    // Four chains want more registers than there are, but the spills cost
    // less than a fourth file run on its own after three. Fewer than three
    // take the code of three, with a chain or two idle, which costs them
    // nothing in time and spares the executable the code of one chain.
    if (lane_count == 4) {
        lanes_advance<lanes_grouped<md5_scalar, 4>>(contexts, data, blocks, lane_count);
        return;
    }
    for (int first = 0; first < lane_count; first += 3) {
        const int count = lane_count - first < 3 ? lane_count - first : 3;
        lanes_advance<lanes_grouped<md5_scalar, 3>>(contexts + first, data + first, blocks, count);
    }
}

const lane_form md5_lanes_chains_rows[3] = {
    {"chains-4", 4, 0, 135, md5_lanes_of_records<md5_lanes_chains>},
    {"chains-3", 3, 0, 110, md5_lanes_of_records<md5_lanes_chains>},
    {"chains-2", 2, 0, 107, md5_lanes_of_records<md5_lanes_chains>},
};
