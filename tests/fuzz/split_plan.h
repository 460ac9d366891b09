// What the engine targets share: a message and a plan of update lengths,
// both taken from the fuzzer's input.
//
// FuzzedDataProvider takes the integers from the end of the input: a
// control byte, an 8-byte seed for the lengths and a repeat count; the
// message is what is left at the front, repeated, so that a small input can
// still make updates of up to 65535 bytes, the most that one call takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

struct split_plan {
    std::uint8_t control;
    std::vector<std::uint8_t> message;
    std::vector<std::uint16_t> lengths;  // sum to message.size()
};

inline split_plan make_split_plan(FuzzedDataProvider* input)
{
    split_plan plan;
    plan.control = input->ConsumeIntegral<std::uint8_t>();
    std::uint64_t seed = input->ConsumeIntegral<std::uint64_t>();
    const unsigned repeats = input->ConsumeIntegralInRange<unsigned>(1, 64);
    const std::vector<std::uint8_t> bytes = input->ConsumeRemainingBytes<std::uint8_t>();
    for (unsigned r = 0; r < repeats; r++)
        plan.message.insert(plan.message.end(), bytes.begin(), bytes.end());

    // The lengths come from a fixed generator over the seed: mostly short
    // ones around the block edges, zeros among them, and now and then a
    // long one up to the 16-bit limit.
    std::size_t left = plan.message.size();
    while (left > 0) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const unsigned pick = static_cast<unsigned>(seed >> 33);
        std::size_t length;
        switch (pick % 8) {
        case 0: length = 0; break;
        case 1: length = 64; break;
        case 2: length = 65535; break;
        case 3: length = (pick >> 3) % 65536; break;
        default: length = (pick >> 3) % 130; break;
        }
        if (length > left)
            length = left;
        plan.lengths.push_back(static_cast<std::uint16_t>(length));
        left -= length;
    }
    if (plan.control & 1)
        plan.lengths.push_back(0);  // an update of nothing at the very end
    return plan;
}
