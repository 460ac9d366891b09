// The record by which the driver knows an engine: one per algorithm,
// defined by the engine itself (md5_digest_engine in md5/, md4_digest_engine
// in md4/), so that the driver holds no test of which algorithm a file
// takes. A third digest is a third record and its engine's files; the
// driver only learns the option that chooses it.
//
// Every operation takes the engine's context in a digest_context, room
// enough for any engine's: each engine checks at compile time that its
// own context fits.
//
// The engine lists its own lane forms, the ways it can take many files
// side by side, as rows of this room's lane_form; the driver picks among
// those that the processor can run by the number of files it holds
// (lane_form_for), and knows no form by name.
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

// Advances lane_count (1 to the form's width) contexts, each with no bytes
// held and each distinct, by blocks whole blocks of its own data (at any
// address, only read), exactly as the engine's update of those bytes
// would: state and count.
using digest_lanes_function = void (*)(digest_context* const* contexts, const std::uint8_t* const* data,
                                       std::uint32_t blocks, int lane_count);

// One lane form of an engine: a row of its table.
struct lane_form {
    const char* name;      // "avx512", "avx2-8", "chains-3", "portable", ...
    int width;             // the most lanes one call takes, 1 to digest_lanes_max
    std::uint32_t needs;   // the lane features (lanes/lanes.h) that must all be present
    // What one block through every lane of a full call costs, in hundredths
    // of a block through the engine's scalar transform, as measured on one
    // core: the choice weighs the forms by it. It counts a call of fewer
    // lanes at the same cost (the narrower rows of a form stand for the
    // calls of fewer groups).
    int cost;
    digest_lanes_function run;
};

// The forms an engine's lanes may take in this run: rows of its table,
// all of which the processor can run, in the table's order (widest first),
// and the width of the widest; and for each count of files, the form of
// the first call of the cheapest way through them all. Set before the
// first file goes into a lane.
constexpr int lane_choice_max = 12;
struct lane_choice {
    const lane_form* forms[lane_choice_max];
    int count;
    int width;
    const lane_form* first[digest_lanes_max + 1];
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
    // The engine's lane forms of this build, widest first; the last is
    // "portable": one lane, through the engine's scalar transform, needing
    // nothing. Null and 0 on MS-DOS, which has no lanes.
    const lane_form* const* lane_forms;
    int lane_form_count;
    // The forms in force: the portable one alone from the start.
    lane_choice* lanes;
    // lanes->width, for the driver's sizing of its workers. Null on MS-DOS.
    const int* lanes_width;
};

// Sets the engine's forms in force to the rows of its table that a
// processor with the features (lanes/lanes.h) can run.
void choose_lane_forms(const digest_engine* engine, std::uint32_t features);

// The form in force for the first call over lane_count lanes (1 or more):
// that of the calls whose costs add up least, taking every lane one block
// further; of two ways alike, the one whose first form is narrower. The
// other lanes take further calls, each chosen again for the lanes left.
const lane_form* lane_form_for(const digest_engine* engine, int lane_count);

// The row of the engine's table of that name, or null where this build has
// no such form.
const lane_form* lane_form_named(const digest_engine* engine, const char* name);
