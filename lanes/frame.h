// What the lane forms of both engines share: the growth of a context's
// bit count, and the frame that every vector form puts around its rounds
// (the states into the registers, the lanes left idle, the write-back and
// the groups of width). A vector form gives the frame a record of its own
// operations:
//
//   vec, width      the register type and the lanes it holds
//   add(u, v)       lane-wise sum modulo 2^32
//   load(words)     width chaining words into a register; store(words, v)
//   load_message(next, m)
//                   the block at next[i] for every lane i, as sixteen
//                   message words m[0..15], lane i in element i
//   rounds(a, b, c, d, m)
//                   the steps of one block, without the final sums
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

// Any number of lanes up to the engine's maximum: more lanes than the
// registers hold go through in groups of form::width.
template <typename form, typename context>
void lanes_in_groups(context* const* contexts, const std::uint8_t* const* data,
                     std::uint32_t blocks, int lane_count)
{
    constexpr int width = form::width;
    for (int first = 0; first < lane_count; first += width)
        lanes_advance<form>(contexts + first, data + first, blocks,
                            lane_count - first < width ? lane_count - first : width);
}
