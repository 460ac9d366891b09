// The record by which the driver knows an engine: one per algorithm,
// defined by the engine itself (md5_digest_engine in md5/, md4_digest_engine
// in md4/), so that the driver holds no test of which algorithm a file
// takes. A third digest is a third record and its engine's files; the
// driver only learns the option that chooses it.
//
// Every operation takes the engine's context in a digest_context, room
// enough for any engine's: each engine checks at compile time that its
// own context fits.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes of any engine's digest and the most lanes of any engine's
// lane forms, for arrays that serve every engine.
constexpr int digest_size_max = 16;
constexpr int digest_lanes_max = 48;

struct digest_context {
    alignas(8) std::uint8_t bytes[96];
};

struct digest_engine {
    const char* name;  // as the report line prints it: "MD5", "MD4"
    int digest_size;   // bytes, at most digest_size_max
    void (*init)(digest_context* context);
    // len is 0 to 65535, as for the engine's own update.
    void (*update)(digest_context* context, const std::uint8_t* data, std::uint16_t len);
    // Writes digest_size bytes, then wipes the context.
    void (*final)(std::uint8_t* digest, digest_context* context);
    // The bytes the context holds short of a whole block: 0 to 63.
    std::uint32_t (*held_bytes)(const digest_context* context);
    // The engine's lane form in force (its lanes hook), on up to
    // digest_lanes_max contexts, each with no bytes held, under the engine's
    // rules for its lane forms.
    void (*lanes)(digest_context* const* contexts, const std::uint8_t* const* data, std::uint32_t blocks,
                  int lane_count);
    // The width of that form: the lanes it fills at once. Both null on
    // MS-DOS, which has no lanes.
    const int* lanes_width;
};
