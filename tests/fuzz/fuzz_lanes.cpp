// The lane forms under fuzzing: for contexts, lane counts, block counts and
// data at any offset taken from the input, every lane form this processor
// can run leaves the MD5 and the MD4 contexts byte for byte as the portable
// form does. The data is copied to the end of an allocation of its own, so
// that a read past it is reported.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/digest_engine.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

namespace {

// Every row of the engine's table that this processor can run, from the
// same contexts, lane count, block count and data, against its portable
// row, each context held in a driver's record as the driver holds it.
template <typename Context>
void check(FuzzedDataProvider* input, const digest_engine* engine)
{
    constexpr int max = digest_lanes_max;
    const int lanes = input->ConsumeIntegralInRange<int>(1, max);
    const std::uint32_t blocks = input->ConsumeIntegralInRange<std::uint32_t>(0, 6);
    digest_context start[max];
    std::memset(start, 0, sizeof start);
    std::vector<std::vector<std::uint8_t>> storage(max);
    const std::uint8_t* data[max];
    for (int lane = 0; lane < max; lane++) {
        Context* c = reinterpret_cast<Context*>(start[lane].bytes);
        for (auto& word : c->state)
            word = input->ConsumeIntegral<std::uint32_t>();
        c->count[0] = input->ConsumeIntegral<std::uint32_t>() & ~std::uint32_t{511};
        c->count[1] = input->ConsumeIntegral<std::uint32_t>();
        const std::size_t offset = input->ConsumeIntegralInRange<std::size_t>(0, 7);
        auto& bytes = storage[static_cast<std::size_t>(lane)];
        bytes.resize(offset + 64 * std::size_t{blocks});
        for (std::size_t i = offset; i < bytes.size(); i++)
            bytes[i] = input->ConsumeIntegral<std::uint8_t>();
        data[lane] = bytes.data() + offset;
    }
    const lane_form* portable = engine->lane_forms[engine->lane_form_count - 1];
    const std::uint32_t features = processor_lane_features();
    for (int i = 0; i < engine->lane_form_count - 1; i++) {
        const lane_form* row = engine->lane_forms[i];
        if ((row->needs & ~features) != 0)
            continue;
        // A call takes at most the form's width.
        const int lane_count = lanes < row->width ? lanes : row->width;
        digest_context expected[max];
        digest_context tested[max];
        digest_context* expected_lanes[max];
        digest_context* tested_lanes[max];
        for (int lane = 0; lane < max; lane++) {
            expected[lane] = tested[lane] = start[lane];
            expected_lanes[lane] = &expected[lane];
            tested_lanes[lane] = &tested[lane];
        }
        portable->run(expected_lanes, data, blocks, lane_count);
        row->run(tested_lanes, data, blocks, lane_count);
        if (std::memcmp(expected, tested, sizeof expected) != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        check<md5_context>(&input, &md5_digest_engine);
    else
        check<md4_context>(&input, &md4_digest_engine);
    return 0;
}
