// MD4: the transform alone over one decoded block, md4_update over the
// driver's chunks, and the seal's four lanes over a chunk in each. The lane
// forms of both engines are lanes_bench.cpp's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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

// A chunk of its own in each lane, all lanes the form fills advanced over
// the whole chunk in one call; the bytes count over all lanes, so MB/s is
// the form's throughput, to set beside md4_update's.
void lanes_chunks(benchmark::State& state, md4_lanes_function form, int width)
{
    static std::uint8_t chunks[md4_lanes_max][chunk_size];
    for (int lane = 0; lane < width; lane++) {
        for (std::size_t i = 0; i < chunk_size; i++)
            chunks[lane][i] = static_cast<std::uint8_t>((i + static_cast<std::size_t>(lane)) % 251);
    }
    md4_context contexts[md4_lanes_max];
    md4_context* lanes[md4_lanes_max];
    const std::uint8_t* data[md4_lanes_max];
    for (int lane = 0; lane < width; lane++) {
        md4_init(&contexts[lane]);
        lanes[lane] = &contexts[lane];
        data[lane] = chunks[lane];
    }
    for (auto _ : state) {
        form(lanes, data, chunk_size / 64, width);
        benchmark::DoNotOptimize(contexts[0].state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * chunk_size);
}

// Not a row of MD4's table (lanes_bench.cpp has those): the plain C++
// form of four lanes that the self-check's seal takes on every processor.
const int four_registered = [] {
    benchmark::RegisterBenchmark("md4_lanes/four/4", lanes_chunks, md4_lanes_four, 4);
    return 0;
}();

}  // namespace

BENCHMARK(transform_block)->Name("md4_transform");
BENCHMARK(update_chunks)->Name("md4_update");
