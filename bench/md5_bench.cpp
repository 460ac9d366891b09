// MD5: each transform alone over one block, md5_update over the driver's
// chunks through whichever transform is behind the hook, and each lane form
// the processor can run over a chunk in every lane it fills.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "lanes/lanes.h"
#include "md5/md5.h"

namespace {

// The driver's read size: 896 blocks.
constexpr std::uint16_t chunk_size = 57344;

// Bytes i mod 251, so no two blocks of a chunk are alike.
void fill(std::uint8_t* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
}

void transform_block(benchmark::State& state, md5_transform_function transform)
{
    std::uint8_t block[64];
    fill(block, sizeof block);
    std::uint32_t words[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (auto _ : state) {
        transform(words, block);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
}

void update_chunks(benchmark::State& state, md5_transform_function transform)
{
    static std::uint8_t chunk[chunk_size];
    fill(chunk, sizeof chunk);
    const md5_transform_function saved = md5_transform_hook;
    md5_transform_hook = transform;
    md5_context context;
    md5_init(&context);
    for (auto _ : state) {
        md5_update(&context, chunk, chunk_size);
        benchmark::DoNotOptimize(context.state);
    }
    md5_transform_hook = saved;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk_size);
}

// A chunk of its own in each lane, all lanes the form fills advanced over
// the whole chunk in one call; the bytes count over all lanes, so MB/s is
// the form's throughput, to set beside md5_update's.
void lanes_chunks(benchmark::State& state, md5_lanes_function form, int width)
{
    static std::uint8_t chunks[md5_lanes_max][chunk_size];
    for (int lane = 0; lane < width; lane++) {
        fill(chunks[lane], chunk_size);
        chunks[lane][0] = static_cast<std::uint8_t>(lane);
    }
    md5_context contexts[md5_lanes_max];
    md5_context* lanes[md5_lanes_max];
    const std::uint8_t* data[md5_lanes_max];
    for (int lane = 0; lane < width; lane++) {
        md5_init(&contexts[lane]);
        lanes[lane] = &contexts[lane];
        data[lane] = chunks[lane];
    }
    for (auto _ : state) {
        form(lanes, data, chunk_size / 64, width);
        benchmark::DoNotOptimize(contexts[0].state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * chunk_size);
}

// The portable form, one lane through md5_transform, is the scalar
// transform's speed; each vector form runs only where the processor has it.
const int lanes_registered = [] {
    benchmark::RegisterBenchmark("md5_lanes/portable/1", lanes_chunks, md5_lanes_portable, 1);
    const int widest = processor_lanes();
    (void)widest;
#if QUEX_LANES_X86
    if (widest >= 16)
        benchmark::RegisterBenchmark("md5_lanes/avx512/16", lanes_chunks, md5_lanes_avx512, 16);
    if (widest >= 8)
        benchmark::RegisterBenchmark("md5_lanes/avx2/8", lanes_chunks, md5_lanes_avx2, 8);
#endif
#if QUEX_LANES_NEON
    if (widest >= 4)
        benchmark::RegisterBenchmark("md5_lanes/neon/4", lanes_chunks, md5_lanes_neon, 4);
#endif
    return 0;
}();

}  // namespace

BENCHMARK_CAPTURE(transform_block, a, md5_transform)->Name("md5_transform");
BENCHMARK_CAPTURE(transform_block, b, md5_transform_386)->Name("md5_transform_386");
BENCHMARK_CAPTURE(update_chunks, a, md5_transform)->Name("md5_update/md5_transform");
BENCHMARK_CAPTURE(update_chunks, b, md5_transform_386)->Name("md5_update/md5_transform_386");
#if QUEX_MD5_386_IN_ASSEMBLY
// Where md5_transform_386 is the assembly routine, its C++ form beside it.
BENCHMARK_CAPTURE(transform_block, c, md5_transform_386_cxx)->Name("md5_transform_386_cxx");
BENCHMARK_CAPTURE(update_chunks, c, md5_transform_386_cxx)->Name("md5_update/md5_transform_386_cxx");
#endif
