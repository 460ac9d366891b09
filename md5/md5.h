// MD5 message digest (RFC 1321): the context record, its streaming
// operations, the block transforms and the hook through which md5_update
// calls whichever transform the run has chosen.
#pragma once

#include <cstdint>

#include "engine/digest_engine.h"

struct md5_context {
    std::uint32_t state[4];   // chaining words A, B, C, D
    std::uint32_t count[2];   // bits absorbed modulo 2^64, low word first
    std::uint8_t buffer[64];  // the block being assembled
};

// A block transform folds one 64-byte block, which may lie at any address
// and is only read, into the four chaining words. It writes nothing else.
using md5_transform_function = void (*)(std::uint32_t* words, const std::uint8_t* block);

// md5_transform from the start; set at most once, before the first digest.
extern md5_transform_function md5_transform_hook;

// 0x80 followed by 63 zero bytes.
extern const std::uint8_t md5_padding[64];

// MD5 for the driver: "MD5", 16 bytes, these operations and the engine's
// lane forms.
extern const digest_engine md5_digest_engine;

void md5_init(md5_context* context);
void md5_update(md5_context* context, const std::uint8_t* data, std::uint16_t len);
// Writes the 16-byte digest, then sets every byte of the context to zero.
void md5_final(std::uint8_t* digest, md5_context* context);

// The portable transform.
void md5_transform(std::uint32_t* words, const std::uint8_t* block);
// The transform for processors with 32-bit registers; same results. C
// linkage, since on 32-bit x86 it is an assembly routine.
extern "C" void md5_transform_386(std::uint32_t* words, const std::uint8_t* block);
#if QUEX_MD5_386_IN_ASSEMBLY
// Where md5_transform_386 is in assembly, its C++ form under this name, for
// the tests and the benchmark only.
void md5_transform_386_cxx(std::uint32_t* words, const std::uint8_t* block);
#endif

// Lane forms: many files side by side. A lane form advances up to
// md5_lanes_max contexts by the same number of whole blocks each, every
// context from its own data, exactly as md5_update of those bytes would:
// state and count. Every form takes the same record, so a file's context may
// move between lane forms, or to md5_update, at any block boundary.
//
// The caller keeps to this: lane_count is 1 to md5_lanes_max; each
// context's buffer is empty (it has absorbed a whole number of blocks); the
// contexts are distinct; data[i] holds blocks * 64 bytes, at any address,
// and is only read.
constexpr int md5_lanes_max = 48;
using md5_lanes_function = void (*)(md5_context* const* contexts, const std::uint8_t* const* data,
                                    std::uint32_t blocks, int lane_count);

// The engine's lane forms as the driver knows them (engine/digest_engine.h):
// its table, widest first, the portable form last, and the forms in force,
// the portable one alone from the start. Each form's rows are defined in
// the form's own file, beside the instructions that they need.
extern const lane_form* const md5_lane_forms[];
extern const int md5_lane_form_count;
extern lane_choice md5_lane_choice;
extern const lane_form md5_lanes_portable_row;
// The engine's contexts that the driver's records hold, for the rows.
void md5_contexts_of(digest_context* const* contexts, md5_context** own, int lane_count);
// A form's function as its rows hold it: over the contexts in the driver's
// records. Each row names its own form here, so that what a row runs is
// told by which function it names.
template <void (*form)(md5_context* const*, const std::uint8_t* const*, std::uint32_t, int)>
void md5_lanes_of_records(digest_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
                          int lane_count)
{
    md5_context* own[md5_lanes_max];
    md5_contexts_of(contexts, own, lane_count);
    form(own, data, blocks, lane_count);
}

// One context after another through md5_transform_hook: the reference
// that every other lane form must equal.
void md5_lanes_portable(md5_context* const* contexts, const std::uint8_t* const* data,
                        std::uint32_t blocks, int lane_count);

#if QUEX_LANES_CHAINS
// Two or three contexts through the scalar steps side by side, one chain
// each (lanes/scalar.h); more in threes.
void md5_lanes_chains(md5_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count);
extern const lane_form md5_lanes_chains_rows[3];
#endif

// The vector lane forms, where the build has them. Each fills as many
// lanes as its width (the width of its widest row) in one
// pass of up to three groups of the registers' lanes in flight together;
// a pass takes as many groups as the lanes fill, a group that is not full
// takes as long as a full one, and the lanes it does not fill run on a
// state and a block of their own and leave nothing behind. More lanes, up
// to md5_lanes_max, go through in several passes. Only a processor that
// the lane query (lanes/lanes.h) says can run a form may call it.
#if QUEX_LANES_X86
// 48 lanes with AVX-512F (three groups of 16); 24 with AVX2 (three of 8).
void md5_lanes_avx512(md5_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count);
void md5_lanes_avx2(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count);
extern const lane_form md5_lanes_avx512_rows[3];
extern const lane_form md5_lanes_avx2_rows[3];
#endif
#if QUEX_LANES_NEON
// 8 lanes with NEON (Advanced SIMD; two groups of 4).
void md5_lanes_neon(md5_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count);
extern const lane_form md5_lanes_neon_rows[2];
#endif

// Writes len / 4 words as bytes, least significant byte first; len is a
// multiple of 4.
void encode_le32(std::uint8_t* output, const std::uint32_t* input, std::uint16_t len);

// Processor classes; there is no class 1, and only cpu_386 has a consequence.
enum : int { cpu_8086 = 0, cpu_286 = 2, cpu_386 = 3 };

// Answers cpu_8086, cpu_286 or cpu_386; cpu_386 only where
// md5_transform_386 can run.
int processor_class();
