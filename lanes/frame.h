// What the lane forms of both engines share: the growth of a context's
// bit count, and the frame that every vector form puts around its rounds
// (the states into the registers, the lanes left idle, the write-back,
// and up to three groups of its width in flight together). A form gives
// the frame a record of its own operations:
//
//   vec, width      the register type and the lanes it holds
//   add(u, v)       lane-wise sum modulo 2^32
//   load(words)     width chaining words into a register; store(words, v)
//   load_message(next, m)
//                   the block at next[i] for every lane i, as sixteen
//                   message words m[0..15], lane i in element i
//   rounds(a, b, c, d, m)
//                   the steps of one block, without the final sums
//   steps           the engine's type whose rounds<record> runs those
//                   steps over any record, for the groups (lanes_grouped)
//
// Every name here is internal to the file that includes it (static, or a
// template over a form's record of the file's own unnamed namespace), so a
// copy compiled with one form's instruction set never stands in for
// another file's.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds blocks * 512 bits to a count of two words, low word first; one call
// may pass 2^32 bits, so the carry goes into the high word.
static inline void lanes_count_blocks(std::uint32_t* count, std::uint32_t blocks)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(blocks) << 9;
    const std::uint64_t total = (static_cast<std::uint64_t>(count[1]) << 32 | count[0]) + bits;
    count[0] = static_cast<std::uint32_t>(total);
    count[1] = static_cast<std::uint32_t>(total >> 32);
}

// What the lanes past lane_count read for every block: they compute on it
// from a zero state, and nothing of theirs is written back.
inline constexpr std::uint8_t lanes_idle_block[64] = {};

// Up to form::width lanes, in one pass through the registers.
template <typename form, typename context>
void lanes_advance(context* const* contexts, const std::uint8_t* const* data,
                   std::uint32_t blocks, int lane_count)
{
    using vec = typename form::vec;
    constexpr int width = form::width;
    constexpr std::size_t size = static_cast<std::size_t>(width);
    std::uint32_t words[4][size];
    const std::uint8_t* next[size];
    std::size_t stride[size];
    for (int lane = 0; lane < width; lane++) {
        const bool used = lane < lane_count;
        for (int i = 0; i < 4; i++)
            words[i][lane] = used ? contexts[lane]->state[i] : 0;
        next[lane] = used ? data[lane] : lanes_idle_block;
        stride[lane] = used ? 64 : 0;
    }
    vec a = form::load(words[0]);
    vec b = form::load(words[1]);
    vec c = form::load(words[2]);
    vec d = form::load(words[3]);

    for (std::uint32_t block = 0; block < blocks; block++) {
        vec m[16];
        form::load_message(next, m);
        for (int lane = 0; lane < width; lane++)
            next[lane] += stride[lane];

        const vec a0 = a;
        const vec b0 = b;
        const vec c0 = c;
        const vec d0 = d;
        form::rounds(a, b, c, d, m);
        a = form::add(a, a0);
        b = form::add(b, b0);
        c = form::add(c, c0);
        d = form::add(d, d0);
    }

    form::store(words[0], a);
    form::store(words[1], b);
    form::store(words[2], c);
    form::store(words[3], d);
    for (int lane = 0; lane < lane_count; lane++) {
        context* lane_context = contexts[lane];
        for (int i = 0; i < 4; i++)
            lane_context->state[i] = words[i][lane];
        lanes_count_blocks(lane_context->count, blocks);
    }
}

// Groups of a form's lanes in flight together. One chain of rounds keeps
// the processor waiting on each step's result: a step needs the word the
// step before wrote, so a single group runs at the latency of the chain,
// far below the rate at which the processor issues vector operations. Here
// a register holds one register of the form for each of groups groups,
// and every operation is made on all of them before the next, so the
// compiler finds groups independent chains side by side, step by step.
// The form supplies its rounds as a template over the record it runs with
// (its steps type), so the same steps run over the groups.
//
// Everything here is forced inline: GCC 12 left the three groups' loads,
// stores and rounds as calls of their own, through which the groups went
// to memory as whole records at every step, and three groups ran at a
// tenth of the rate of two.
template <typename form, int groups>
struct lanes_grouped {
    using one = typename form::vec;
    struct vec {
        one v[static_cast<std::size_t>(groups)];
    };
    static constexpr int width = form::width * groups;

    [[gnu::always_inline]] static vec add(vec u, vec w)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::add(u.v[g], w.v[g]);
        return r;
    }
    [[gnu::always_inline]] static vec splat(std::uint32_t t)
    {
        const one same = form::splat(t);
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = same;
        return r;
    }
    template <int s>
    [[gnu::always_inline]] static vec rotl(vec u)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::template rotl<s>(u.v[g]);
        return r;
    }
    // The round functions of the form, those it has: a member of a class
    // template is made only where it is used.
    [[gnu::always_inline]] static vec f(vec x, vec y, vec z)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::f(x.v[g], y.v[g], z.v[g]);
        return r;
    }
    [[gnu::always_inline]] static vec g(vec x, vec y, vec z)
    {
        vec r;
        for (int k = 0; k < groups; k++)
            r.v[k] = form::g(x.v[k], y.v[k], z.v[k]);
        return r;
    }
    [[gnu::always_inline]] static vec h(vec x, vec y, vec z)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::h(x.v[g], y.v[g], z.v[g]);
        return r;
    }
    [[gnu::always_inline]] static vec i(vec x, vec y, vec z)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::i(x.v[g], y.v[g], z.v[g]);
        return r;
    }

    [[gnu::always_inline]] static vec load(const std::uint32_t* words)
    {
        vec r;
        for (int g = 0; g < groups; g++)
            r.v[g] = form::load(words + g * form::width);
        return r;
    }
    [[gnu::always_inline]] static void store(std::uint32_t* words, vec u)
    {
        for (int g = 0; g < groups; g++)
            form::store(words + g * form::width, u.v[g]);
    }
    [[gnu::always_inline]] static void load_message(const std::uint8_t* const* next, vec* m)
    {
        for (int g = 0; g < groups; g++) {
            one words[16];
            form::load_message(next + g * form::width, words);
            for (int k = 0; k < 16; k++)
                m[k].v[g] = words[k];
        }
    }
    [[gnu::always_inline]] static void rounds(vec& a, vec& b, vec& c, vec& d, const vec* m)
    {
        form::steps::template rounds<lanes_grouped>(a, b, c, d, m);
    }
};

// Any number of lanes up to the engine's maximum, in passes of up to
// most_groups (1 to 3) groups of form::width lanes: one group where the
// lanes left fill no more, so that a call with few lanes pays for no group
// that it leaves idle, else as many as most_groups. Where three may run,
// two lanes' worth of groups go through the code of three: that leaves a
// third of the work idle, but it runs at nearly the rate of two groups
// (three in flight hide more of each step's latency), and the code of a
// third instantiation would swell the executable, which the self-check
// reads and digests on every run, by a sixth.
template <typename form, int most_groups, typename context>
void lanes_in_groups(context* const* contexts, const std::uint8_t* const* data,
                     std::uint32_t blocks, int lane_count)
{
    static_assert(most_groups >= 1 && most_groups <= 3);
    constexpr int width = form::width;
    int first = 0;
    for (;;) {
        const int left = lane_count - first;
        if (left <= 0)
            return;
        if (most_groups >= 3 && left > width) {
            const int count = left < 3 * width ? left : 3 * width;
            lanes_advance<lanes_grouped<form, most_groups >= 3 ? 3 : 1>>(contexts + first, data + first, blocks,
                                                                          count);
            first += count;
        } else if (most_groups >= 2 && left > width) {
            const int count = left < 2 * width ? left : 2 * width;
            lanes_advance<lanes_grouped<form, most_groups >= 2 ? 2 : 1>>(contexts + first, data + first, blocks,
                                                                          count);
            first += count;
        } else {
            const int count = left < width ? left : width;
            lanes_advance<form>(contexts + first, data + first, blocks, count);
            first += count;
        }
    }
}
