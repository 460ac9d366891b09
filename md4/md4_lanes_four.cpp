// The MD4 lane form in plain C++: four contexts side by side through the
// operations of lanes/four.h, for any processor and before any query. The
// self-check's seal takes its four stripes through it.
#include "lanes/four.h"
#include "lanes/frame.h"
#include "md4/md4.h"
#include "md4/md4_lane_rounds.h"

namespace {

struct md4_four : lanes_four {
    static vec f(vec x, vec y, vec z) { return z ^ (x & (y ^ z)); }
    static vec g(vec x, vec y, vec z) { return (y & z) | (x & (y | z)); }
    static vec h(vec x, vec y, vec z) { return x ^ y ^ z; }

    using steps = md4_lane_steps;
    static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m) { md4_lane_rounds<md4_four>(a, b, c, d, m); }
};

}  // namespace

void md4_lanes_four(md4_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
                    int lane_count)
{
    lanes_in_groups<md4_four, 1>(contexts, data, blocks, lane_count);
}
