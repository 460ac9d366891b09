// MD4: the transform alone over one decoded block, and md4_update over the
// driver's chunks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "md4/md4.h"

namespace {

// The driver's read size: 896 blocks.
constexpr std::uint16_t chunk_size = 57344;

void transform_block(benchmark::State& state)
{
    std::uint32_t x[16];
    for (std::uint32_t i = 0; i < 16; i++)
        x[i] = i * 0x9e3779b9u;
    std::uint32_t words[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (auto _ : state) {
        md4_transform(words, x);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
}

void update_chunks(benchmark::State& state)
{
    static std::uint8_t chunk[chunk_size];
    for (std::size_t i = 0; i < chunk_size; i++)
        chunk[i] = static_cast<std::uint8_t>(i % 251);
    md4_context context;
    md4_init(&context);
    for (auto _ : state) {
        md4_update(&context, chunk, chunk_size);
        benchmark::DoNotOptimize(context.state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk_size);
}

}  // namespace

BENCHMARK(transform_block)->Name("md4_transform");
BENCHMARK(update_chunks)->Name("md4_update");
