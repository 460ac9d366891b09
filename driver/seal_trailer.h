// The trailer that the build appends to every quex executable: a marker,
// then the MD5 digest of every byte of the file before the trailer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t seal_marker_size = 16;
constexpr std::size_t seal_trailer_size = seal_marker_size + 16;

// Not text: the marker must not look like anything a linker writes.
constexpr std::uint8_t seal_marker[seal_marker_size] = {
    'Q', 'U', 'E', 'X', 0x00, 0x5e, 0xa1, 0xed, 0x01, 0x05, 0xc3, 0x7f, 0x12, 0x9b, 0x00, 0xff,
};
