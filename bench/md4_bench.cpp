// MD4: the transform alone over one decoded block, md4_update over the
// driver's chunks, and each lane form the processor can run (and the seal's
// four lanes) over a chunk in every lane it fills.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "lanes/lanes.h"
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

// The portable form, one lane through md4_transform, is the scalar
// transform's speed; each vector form of the table runs only where the
// processor has it.
const int lanes_registered = [] {
    const std::uint32_t features = processor_lane_features();
    for (int i = 0; i < lane_form_count; i++) {
        const lane_form& row = lane_forms[i];
        if ((row.needs & ~features) != 0)
            continue;
        const std::string name = "md4_lanes/" + std::string(row.name) + "/" + std::to_string(row.width);
        benchmark::RegisterBenchmark(name.c_str(), lanes_chunks, row.md4, row.width);
    }
    // Not a row of the table: the plain C++ form of four lanes that the
    // self-check's seal takes on every processor.
    benchmark::RegisterBenchmark("md4_lanes/four/4", lanes_chunks, md4_lanes_four, 4);
    return 0;
}();

}  // namespace

BENCHMARK(transform_block)->Name("md4_transform");
BENCHMARK(update_chunks)->Name("md4_update");
