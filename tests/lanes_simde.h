// The AVX-512F lane forms built over SIMDe for the tests (cmake/simde.cmake):
// the code of md5_lanes_avx512 and md4_lanes_avx512 and their rows, through
// portable forms of the intrinsics, on any x86-64 processor.
#pragma once

#include "engine/digest_engine.h"
#include "md4/md4.h"
#include "md5/md5.h"

void md5_lanes_avx512_simde(md5_context* const* contexts, const std::uint8_t* const* data,
                            std::uint32_t blocks, int lane_count);
void md4_lanes_avx512_simde(md4_context* const* contexts, const std::uint8_t* const* data,
                            std::uint32_t blocks, int lane_count);
extern const lane_form md5_lanes_avx512_rows_simde[3];
extern const lane_form md4_lanes_avx512_rows_simde[3];
