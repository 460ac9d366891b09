// MD5: each transform alone over one block, and md5_update over the
// driver's chunks through each transform behind the hook. The lane forms of
// both engines are lanes_bench.cpp's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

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
