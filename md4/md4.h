// MD4 message digest (RFC 1320): the context record, its streaming
// operations, the block transform and the lane forms. md4_final hands the
// digest out and wipes the context, as md5_final does, so one routine can
// drive either engine.
#pragma once

#include <cstdint>

#include "engine/digest_engine.h"

struct md4_context {
    std::uint32_t count[2];   // bits absorbed modulo 2^64, low word first
    std::uint32_t state[4];   // chaining words A, B, C, D
    std::uint8_t buffer[64];  // the block being assembled
};

// 0x80 followed by 63 zero bytes.
extern const std::uint8_t md4_padding[64];

// MD4 for the driver: "MD4", 16 bytes, these operations and the engine's
// lane forms.
extern const digest_engine md4_digest_engine;

void md4_init(md4_context* context);
// Absorbs len bytes, 0 to 65535, and transforms every block that they
// complete at once, so buffer is never left full.
void md4_update(md4_context* context, const std::uint8_t* data, std::uint16_t len);
// Pads, transforms the last block, writes the 16-byte digest, then sets
// every byte of the context to zero.
void md4_final(std::uint8_t* digest, md4_context* context);

// Lane forms, as for MD5 (see md5.h): up to md4_lanes_max contexts, each
// with an empty buffer, advanced by the same number of whole blocks from
// their own data, state and count, as md4_update of those bytes would.
constexpr int md4_lanes_max = 48;
using md4_lanes_function = void (*)(md4_context* const* contexts, const std::uint8_t* const* data,
                                    std::uint32_t blocks, int lane_count);

// The engine's lane forms, as for MD5 (see md5.h): its table, the forms in
// force, and the rows of each form, defined in the form's own file.
extern const lane_form* const md4_lane_forms[];
extern const int md4_lane_form_count;
extern lane_choice md4_lane_choice;
extern const lane_form md4_lanes_portable_row;
// The engine's contexts that the driver's records hold, for the rows.
void md4_contexts_of(digest_context* const* contexts, md4_context** own, int lane_count);
// A form's function as its rows hold it: over the contexts in the driver's
// records. Each row names its own form here, so that what a row runs is
// told by which function it names.
template <void (*form)(md4_context* const*, const std::uint8_t* const*, std::uint32_t, int)>
void md4_lanes_of_records(digest_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
                          int lane_count)
{
    md4_context* own[md4_lanes_max];
    md4_contexts_of(contexts, own, lane_count);
    form(own, data, blocks, lane_count);
}

// One context after another through md4_transform: the reference.
void md4_lanes_portable(md4_context* const* contexts, const std::uint8_t* const* data,
                        std::uint32_t blocks, int lane_count);

// Four contexts side by side in plain C++ (lanes/four.h), on every
// processor and before the lane query: the form of the self-check's seal.
void md4_lanes_four(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count);

#if QUEX_LANES_CHAINS
// Two or three contexts through the scalar steps side by side, as for MD5.
void md4_lanes_chains(md4_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count);
extern const lane_form md4_lanes_chains_rows[3];
#endif

// The vector lane forms, as for MD5; the lane query (lanes/lanes.h) says
// which of them the processor can run.
#if QUEX_LANES_X86
void md4_lanes_avx512(md4_context* const* contexts, const std::uint8_t* const* data,
                      std::uint32_t blocks, int lane_count);
void md4_lanes_avx2(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count);
extern const lane_form md4_lanes_avx512_rows[3];
extern const lane_form md4_lanes_avx2_rows[3];
#endif
#if QUEX_LANES_NEON
void md4_lanes_neon(md4_context* const* contexts, const std::uint8_t* const* data,
                    std::uint32_t blocks, int lane_count);
extern const lane_form md4_lanes_neon_rows[2];
#endif

// Folds the sixteen decoded message words message[0..15], which are only
// read, into the four chaining words.
void md4_transform(std::uint32_t* words, const std::uint32_t* message);
