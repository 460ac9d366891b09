// Every engine's lane forms that this processor can run, one loop over the
// engines' records and their tables: each form over a chunk of its own in
// every lane it fills, so that MB/s is the form's throughput, to set beside
// the engine's update (the rows named portable). Where Intel's multi-buffer
// library is installed (Debian's libipsec-mb-dev), its MD5 managers run
// HMAC-MD5 jobs in lanes of their own beside them, as a peer measured in
// the same run; only this benchmark links it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/digest_engine.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

#if QUEX_BENCH_IPSEC_MB
#include <intel-ipsec-mb.h>
#endif

namespace {

// The driver's read size: 896 blocks.
constexpr std::uint32_t chunk_size = 57344;

// Bytes i mod 251 from a start of the lane's own, so no two blocks of a
// chunk and no two lanes are alike.
void fill(std::uint8_t* bytes, std::size_t n, std::size_t start)
{
    for (std::size_t i = 0; i < n; i++)
        bytes[i] = static_cast<std::uint8_t>((i + start) % 251);
}

std::uint8_t chunks[digest_lanes_max][chunk_size];

// One call of the form on all the lanes it fills, each over its chunk; a
// width of one is the engine's update, which the driver takes for a file
// alone.
void lanes_chunks(benchmark::State& state, const digest_engine* engine, const lane_form* form)
{
    const int width = form->width;
    digest_context contexts[digest_lanes_max];
    digest_context* lanes[digest_lanes_max];
    const std::uint8_t* data[digest_lanes_max];
    for (int lane = 0; lane < width; lane++) {
        fill(chunks[lane], chunk_size, static_cast<std::size_t>(lane));
        engine->init(&contexts[lane]);
        lanes[lane] = &contexts[lane];
        data[lane] = chunks[lane];
    }
    for (auto _ : state) {
        if (width == 1)
            engine->update(&contexts[0], chunks[0], static_cast<std::uint16_t>(chunk_size));
        else
            form->run(lanes, data, chunk_size / 64, width);
        benchmark::DoNotOptimize(contexts[0].bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * chunk_size);
}

#if QUEX_BENCH_IPSEC_MB
// The library's jobs fail above 32 KiB ("Invalid authentication message
// length"), so its chunks are half the driver's.
constexpr std::uint32_t job_size = 32768;

// One job submitted in each iteration; the manager keeps as many in its
// lanes as it has and hands back the oldest done. The hashed keys are any
// 16 bytes: their values do not change the work.
void ipsec_md5_jobs(benchmark::State& state, void (*init_manager)(IMB_MGR*))
{
    IMB_MGR* manager = alloc_mb_mgr(0);
    if (manager == nullptr) {
        state.SkipWithError("alloc_mb_mgr failed");
        return;
    }
    init_manager(manager);
    alignas(64) static std::uint8_t ipad[64];
    alignas(64) static std::uint8_t opad[64];
    alignas(64) static std::uint8_t tags[digest_lanes_max][16];
    fill(ipad, sizeof ipad, 1);
    fill(opad, sizeof opad, 2);
    for (int lane = 0; lane < digest_lanes_max; lane++)
        fill(chunks[lane], job_size, static_cast<std::size_t>(lane));
    std::uint64_t submitted = 0;
    bool failed = false;
    for (auto _ : state) {
        IMB_JOB* job = IMB_GET_NEXT_JOB(manager);
        const std::size_t lane = submitted % digest_lanes_max;
        job->cipher_mode = IMB_CIPHER_NULL;
        job->cipher_direction = IMB_DIR_ENCRYPT;
        job->chain_order = IMB_ORDER_HASH_CIPHER;
        job->hash_alg = IMB_AUTH_MD5;
        job->src = chunks[lane];
        job->dst = nullptr;
        job->msg_len_to_cipher_in_bytes = 0;
        job->cipher_start_src_offset_in_bytes = 0;
        job->hash_start_src_offset_in_bytes = 0;
        job->msg_len_to_hash_in_bytes = job_size;
        job->auth_tag_output = tags[lane];
        job->auth_tag_output_len_in_bytes = 12;
        job->u.HMAC._hashed_auth_key_xor_ipad = ipad;
        job->u.HMAC._hashed_auth_key_xor_opad = opad;
        job = IMB_SUBMIT_JOB(manager);
        submitted++;
        while (job != nullptr) {
            failed = failed || job->status != IMB_STATUS_COMPLETED;
            job = IMB_GET_COMPLETED_JOB(manager);
        }
    }
    for (IMB_JOB* job = IMB_FLUSH_JOB(manager); job != nullptr; job = IMB_FLUSH_JOB(manager))
        failed = failed || job->status != IMB_STATUS_COMPLETED;
    free_mb_mgr(manager);
    if (failed)
        state.SkipWithError("a job did not complete");
    state.SetBytesProcessed(static_cast<std::int64_t>(submitted) * job_size);
}
#endif

const int registered = [] {
    const std::uint32_t features = processor_lane_features();
    const digest_engine* const engines[] = {&md5_digest_engine, &md4_digest_engine};
    for (const digest_engine* engine : engines) {
        const std::string prefix = std::string(engine->name) == "MD5" ? "md5" : "md4";
        for (int i = 0; i < engine->lane_form_count; i++) {
            const lane_form* row = engine->lane_forms[i];
            if ((row->needs & ~features) != 0)
                continue;
            const std::string name = prefix + "_lanes/" + row->name + "/" + std::to_string(row->width);
            benchmark::RegisterBenchmark(name.c_str(), lanes_chunks, engine, row);
        }
    }
#if QUEX_BENCH_IPSEC_MB
    benchmark::RegisterBenchmark("ipsec_mb_md5/sse", ipsec_md5_jobs, init_mb_mgr_sse);
    if ((features & lane_feature_avx2) != 0)
        benchmark::RegisterBenchmark("ipsec_mb_md5/avx2", ipsec_md5_jobs, init_mb_mgr_avx2);
    if ((features & lane_feature_avx512f) != 0)
        benchmark::RegisterBenchmark("ipsec_mb_md5/avx512", ipsec_md5_jobs, init_mb_mgr_avx512);
#endif
    return 0;
}();

}  // namespace
