// The lane forms under fuzzing: for contexts, lane counts, block counts and
// data at any offset taken from the input, every vector form this processor
// can run leaves the MD5 and the MD4 contexts byte for byte as the portable
// form does. The data is copied to the end of an allocation of its own, so
// that a read past it is reported.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

namespace {

template <typename Function>
struct form {
    Function function;
    int width;  // more lanes than this go through in groups
};

template <typename Context, typename Function>
void check(FuzzedDataProvider* input, Function portable, const std::vector<form<Function>>& forms)
{
    constexpr int max = 16;
    const int lanes = input->ConsumeIntegralInRange<int>(1, max);
    const std::uint32_t blocks = input->ConsumeIntegralInRange<std::uint32_t>(0, 6);
    Context start[max];
    std::vector<std::vector<std::uint8_t>> storage(max);
    const std::uint8_t* data[max];
    for (int lane = 0; lane < max; lane++) {
        std::memset(&start[lane], 0, sizeof start[lane]);
        for (auto& word : start[lane].state)
            word = input->ConsumeIntegral<std::uint32_t>();
        start[lane].count[0] = input->ConsumeIntegral<std::uint32_t>() & ~std::uint32_t{511};
        start[lane].count[1] = input->ConsumeIntegral<std::uint32_t>();
        const std::size_t offset = input->ConsumeIntegralInRange<std::size_t>(0, 7);
        auto& bytes = storage[static_cast<std::size_t>(lane)];
        bytes.resize(offset + 64 * std::size_t{blocks});
        for (std::size_t i = offset; i < bytes.size(); i++)
            bytes[i] = input->ConsumeIntegral<std::uint8_t>();
        data[lane] = bytes.data() + offset;
    }
    for (const auto& f : forms) {
        const int lane_count = lanes;
        Context expected[max];
        Context tested[max];
        Context* expected_lanes[max];
        Context* tested_lanes[max];
        for (int lane = 0; lane < max; lane++) {
            expected[lane] = tested[lane] = start[lane];
            expected_lanes[lane] = &expected[lane];
            tested_lanes[lane] = &tested[lane];
        }
        portable(expected_lanes, data, blocks, lane_count);
        f.function(tested_lanes, data, blocks, lane_count);
        if (std::memcmp(expected, tested, sizeof expected) != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<form<md5_lanes_function>> md5_forms;
    std::vector<form<md4_lanes_function>> md4_forms;
    const int widest = processor_lanes();
    (void)widest;
#if QUEX_LANES_X86
    if (widest >= 16) {
        md5_forms.push_back({md5_lanes_avx512, 16});
        md4_forms.push_back({md4_lanes_avx512, 16});
    }
    if (widest >= 8) {
        md5_forms.push_back({md5_lanes_avx2, 8});
        md4_forms.push_back({md4_lanes_avx2, 8});
    }
#endif
#if QUEX_LANES_NEON
    md5_forms.push_back({md5_lanes_neon, 4});
    md4_forms.push_back({md4_lanes_neon, 4});
#endif
    if (input.ConsumeBool())
        check<md5_context>(&input, md5_lanes_portable, md5_forms);
    else
        check<md4_context>(&input, md4_lanes_portable, md4_forms);
    return 0;
}
