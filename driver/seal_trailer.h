// The trailer that the build appends to every quex executable, in one
// place for the seal tool that writes it and the self-check that reads it:
//
//   bytes 0 to 15   seal_marker
//   bytes 16 to 31  the seal digest of every byte of the file before the
//                   trailer
//
// The trailer is the last seal_trailer_size bytes of the file. The seal
// digest deals the bytes out in pieces of seal_piece_size to four stripes
// in turn (piece j to stripe j mod 4, the last piece as long as the bytes
// that are left), takes the MD4 digest (RFC 1320) of each stripe, and then
// the MD4 digest of the four digests, stripe 0's first. MD4, not MD5:
// every run digests the whole executable before it does anything else,
// and MD4 takes about 0.6 times MD5's time per byte; four stripes, so
// that the four go side by side through md4_lanes_four, in the vector
// instructions that every processor of the target has. The seal guards
// against a damaged or altered copy, not against someone who rewrites the
// trailer too, so MD4's weakness against chosen collisions costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "md4/md4.h"

constexpr std::size_t seal_marker_size = 16;
constexpr std::size_t seal_digest_size = 16;
constexpr std::size_t seal_trailer_size = seal_marker_size + seal_digest_size;

// Not text: the marker must not look like anything a linker writes.
constexpr std::uint8_t seal_marker[seal_marker_size] = {
    'Q', 'U', 'E', 'X', 0x00, 0x5e, 0xa1, 0xed, 0x01, 0x05, 0xc3, 0x7f, 0x12, 0x9b, 0x00, 0xff,
};

constexpr std::size_t seal_piece_size = 512;
constexpr int seal_stripes = 4;
constexpr std::size_t seal_round_size = seal_stripes * seal_piece_size;

// The seal's digest, taken in pieces of at most 65535 bytes: the four
// stripes, and where the bytes so far end within a round of the four.
struct seal_context {
    md4_context stripes[seal_stripes];
    std::size_t at;
    std::uint8_t digest[seal_digest_size];
};

inline void seal_begin(seal_context* context)
{
    for (md4_context& stripe : context->stripes)
        md4_init(&stripe);
    context->at = 0;
}

inline void seal_add(seal_context* context, const std::uint8_t* bytes, std::uint16_t count)
{
    std::size_t left = count;
    while (left > 0) {
#if !QUEX_REAL_MODE
        // In real mode the four lanes would take more of the small stack
        // than the check may; one stripe after another gives the same
        // digest.
        if (context->at == 0 && left >= seal_round_size) {
            // A whole round from a round's start: every stripe's context
            // holds whole pieces, so none has a block begun.
            md4_context* const stripes[seal_stripes] = {&context->stripes[0], &context->stripes[1],
                                                        &context->stripes[2], &context->stripes[3]};
            const std::uint8_t* const pieces[seal_stripes] = {bytes, bytes + seal_piece_size,
                                                              bytes + 2 * seal_piece_size,
                                                              bytes + 3 * seal_piece_size};
            md4_lanes_four(stripes, pieces, seal_piece_size / 64, seal_stripes);
            bytes += seal_round_size;
            left -= seal_round_size;
            continue;
        }
#endif
        const std::size_t room = seal_piece_size - context->at % seal_piece_size;
        const std::size_t take = left < room ? left : room;
        md4_update(&context->stripes[context->at / seal_piece_size], bytes, static_cast<std::uint16_t>(take));
        context->at = (context->at + take) % seal_round_size;
        bytes += take;
        left -= take;
    }
}

// The digest, into its seal_digest_size bytes.
inline const std::uint8_t* seal_finish(seal_context* context)
{
    std::uint8_t digests[seal_stripes * seal_digest_size];
    for (int i = 0; i < seal_stripes; i++)
        md4_final(digests + static_cast<std::size_t>(i) * seal_digest_size, &context->stripes[i]);
    md4_context whole;
    md4_init(&whole);
    md4_update(&whole, digests, sizeof digests);
    md4_final(context->digest, &whole);
    return context->digest;
}
