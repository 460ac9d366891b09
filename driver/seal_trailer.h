// The trailer that the build appends to every quex executable, in one
// place for the seal tool that writes it and the self-check that reads it:
//
//   bytes 0 to 15   seal_marker
//   bytes 16 to 31  the MD4 digest (RFC 1320) of every byte of the file
//                   before the trailer
//
// The trailer is the last seal_trailer_size bytes of the file. MD4, not
// MD5: every run digests the whole executable before it does anything
// else, and MD4 takes about 0.6 times MD5's time per byte. The seal guards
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

// The seal's digest, taken in pieces of at most 65535 bytes.
struct seal_context {
    md4_context md4;
    std::uint8_t digest[seal_digest_size];
};

inline void seal_begin(seal_context* context)
{
    md4_init(&context->md4);
}

inline void seal_add(seal_context* context, const std::uint8_t* bytes, std::uint16_t count)
{
    md4_update(&context->md4, bytes, count);
}

// The digest, into its seal_digest_size bytes.
inline const std::uint8_t* seal_finish(seal_context* context)
{
    md4_final(context->digest, &context->md4);
    return context->digest;
}
