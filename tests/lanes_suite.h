// The checks that every lane form of either engine must pass, written once
// over a type that describes the engine's lanes:
//
//   struct lanes {
//       using context = ...;                      // the engine's context
//       using engine = ...;                       // as engine_suite.h takes it
//       static constexpr int max = ...;           // md5_lanes_max
//       static const digest_engine* record();     // the production record
//       static context* of(digest_context*);      // the context in a driver's record
//       static constexpr auto init = ..., update = ...;
//       static void final(std::uint8_t* digest, context*);
//   };
//
// The suite runs over the rows of the engine's own table, reached through
// its record, that this machine can run, found at run time
// (forms_of_this_machine), a value-parameterised suite over them, so a form
// the processor lacks is left out rather than skipped. Each row's function
// takes the contexts in the driver's records, as the driver hands them;
// the reference is the engine's portable row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/digest_engine.h"
#include "engine_suite.h"
#include "lanes/lanes.h"
#include "test_support.h"

struct tested_form {
    const char* name;
    digest_lanes_function function;
    int width;  // the lanes it fills at once: lane_count may be 1 to width
};

inline void PrintTo(const tested_form& form, std::ostream* os)
{
    *os << form.name;
}

namespace lanes_suite {

// Every row of the engine's table that this processor can run. The
// portable form runs the lanes one after another, whatever their number:
// the suite fills all Lanes::max of them at once.
template <typename Lanes>
std::vector<tested_form> forms_of_this_machine()
{
    std::vector<tested_form> forms;
    const std::uint32_t features = processor_lane_features();
    const digest_engine* engine = Lanes::record();
    for (int i = 0; i < engine->lane_form_count; i++) {
        const lane_form& row = *engine->lane_forms[i];
        if ((row.needs & ~features) == 0)
            forms.push_back({row.name, row.run, row.width > 1 ? row.width : Lanes::max});
    }
    return forms;
}

// The engine's reference, its portable row: one context after another
// through its scalar transform.
template <typename Lanes>
digest_lanes_function portable()
{
    const digest_engine* engine = Lanes::record();
    return engine->lane_forms[engine->lane_form_count - 1]->run;
}

// Room for lanes contexts as the driver holds them, each reached as the
// engine's own.
template <typename Lanes>
struct lane_room {
    digest_context records[Lanes::max];
    digest_context* pointers[Lanes::max];
    lane_room()
    {
        std::memset(records, 0, sizeof records);
        for (int lane = 0; lane < Lanes::max; lane++)
            pointers[lane] = &records[lane];
    }
    typename Lanes::context& operator[](int lane) { return *Lanes::of(&records[lane]); }
};

// A context that has absorbed blocks whole blocks of something, with a
// random state and the count those blocks give on top of a random count
// that passes a multiple of 2^32 bits now and then.
template <typename Lanes>
typename Lanes::context random_context(std::mt19937& random)
{
    typename Lanes::context context;
    std::memset(&context, 0, sizeof context);
    for (auto& word : context.state)
        word = static_cast<std::uint32_t>(random());
    // Whole blocks only: the low nine bits of the count are zero.
    context.count[0] = static_cast<std::uint32_t>(random()) & ~std::uint32_t{511};
    if (random() % 3 == 0)
        context.count[0] = 0xFFFFFFFFu & ~std::uint32_t{511};
    context.count[1] = random() % 4 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
    for (auto& byte : context.buffer)
        byte = static_cast<std::uint8_t>(random());
    return context;
}

// Each lane's data in a vector of its own, beginning at an odd offset and
// ending exactly where the vector ends, so that a form that reads past its
// data reads outside the allocation (the sanitizer build reports it).
inline std::vector<std::vector<std::uint8_t>> random_lane_data(std::mt19937& random, int lanes,
                                                               std::uint32_t blocks)
{
    std::vector<std::vector<std::uint8_t>> storage(static_cast<std::size_t>(lanes));
    for (int lane = 0; lane < lanes; lane++) {
        auto& bytes = storage[static_cast<std::size_t>(lane)];
        bytes.resize(static_cast<std::size_t>(lane % 8) + std::size_t{64} * blocks);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
    }
    return storage;
}

inline const std::uint8_t* lane_start(const std::vector<std::uint8_t>& bytes, int lane)
{
    return bytes.data() + lane % 8;
}

// Every lane count from 1 to the most any form takes (past the form's
// width, in groups), several block counts: the form leaves each context
// exactly as the portable form does (state and count; buffer untouched).
// The pointers past lane_count are null, so a form that touches a lane it
// was not given crashes here.
template <typename Lanes>
void check_equals_portable(const tested_form& form)
{
    std::mt19937 random(1321);
    for (int lane_count = 1; lane_count <= Lanes::max; lane_count++) {
        for (std::uint32_t blocks : {0u, 1u, 2u, 5u}) {
            SCOPED_TRACE("lanes " + std::to_string(lane_count) + ", blocks " + std::to_string(blocks));
            const auto storage = random_lane_data(random, Lanes::max, blocks);
            lane_room<Lanes> tested;
            lane_room<Lanes> expected;
            const std::uint8_t* data[Lanes::max];
            for (int lane = 0; lane < Lanes::max; lane++) {
                tested[lane] = expected[lane] = random_context<Lanes>(random);
                const bool given = lane < lane_count;
                if (!given)
                    tested.pointers[lane] = expected.pointers[lane] = nullptr;
                data[lane] = given ? lane_start(storage[static_cast<std::size_t>(lane)], lane) : nullptr;
            }
            const auto copy = storage;

            form.function(tested.pointers, data, blocks, lane_count);
            portable<Lanes>()(expected.pointers, data, blocks, lane_count);

            // The whole record: nothing past the engine's context is written.
            for (int lane = 0; lane < Lanes::max; lane++)
                ASSERT_EQ(std::memcmp(&tested.records[lane], &expected.records[lane], sizeof(digest_context)), 0)
                    << "lane " << lane;
            ASSERT_EQ(storage, copy) << "the data changed";
        }
    }
}

// A file past 512 MiB: its bit count passes 2^32 and carries into the
// high word. Each lane's context stands a few blocks short of that (lane
// by lane a different number, so that the carry comes at a different
// block in each) and is advanced by the form and, apart, by the engine's
// own update, which counts on its own: both must leave the same state and
// count, the count's high word one up (update's own check). The portable form is no reference
// here, as every form counts through the same frame.
template <typename Lanes>
void check_count_carries_past_two_to_the_32_bits(const tested_form& form)
{
    using context = typename Lanes::context;
    constexpr std::uint32_t blocks = 6;
    const std::string bytes = pattern_bytes(64 * blocks * Lanes::max);
    std::mt19937 random(512);
    for (int lane_count = 1; lane_count <= form.width; lane_count++) {
        SCOPED_TRACE("lanes " + std::to_string(lane_count));
        lane_room<Lanes> tested;
        context expected[Lanes::max];
        const std::uint8_t* data[Lanes::max];
        for (int lane = 0; lane < lane_count; lane++) {
            for (auto& word : tested[lane].state)
                word = static_cast<std::uint32_t>(random());
            const std::uint32_t short_blocks = 1 + static_cast<std::uint32_t>(lane) % (blocks - 1);
            tested[lane].count[0] = 0u - short_blocks * 512;
            tested[lane].count[1] = lane % 2 == 0 ? 0 : 0x7FFFFFFF;
            expected[lane] = tested[lane];
            data[lane] = engine_suite::bytes_of(bytes) + std::size_t{64} * blocks * static_cast<std::size_t>(lane);
        }
        form.function(tested.pointers, data, blocks, lane_count);
        for (int lane = 0; lane < lane_count; lane++) {
            const std::uint32_t high = expected[lane].count[1] + 1;
            Lanes::update(&expected[lane], data[lane], static_cast<std::uint16_t>(64 * blocks));
            ASSERT_EQ(expected[lane].count[1], high) << "the engine's update: lane " << lane;
            // The buffer is left out: update passes the bytes through it.
            EXPECT_EQ(std::memcmp(tested[lane].state, expected[lane].state, sizeof tested[lane].state), 0)
                << "lane " << lane;
            EXPECT_EQ(tested[lane].count[0], expected[lane].count[0]) << "lane " << lane;
            EXPECT_EQ(tested[lane].count[1], expected[lane].count[1]) << "lane " << lane;
        }
    }
}

// The driver's shape: files of different lengths share the lanes, each
// call advances the lanes still in flight by a few blocks, a file whose
// whole blocks are done leaves (so later calls pass fewer lanes, and the
// lanes end at different blocks), and its last bytes go through update and
// final. Every file's digest is its digest from the oracle's table. The
// lanes are handed over in a different order from call to call.
template <typename Lanes>
void check_files_of_different_lengths(const tested_form& form)
{
    using context = typename Lanes::context;
    const std::vector<digest_case> cases = Lanes::engine::cases();
    std::mt19937 random(1320);
    for (std::uint32_t step_blocks : {1u, 3u, 896u}) {
        SCOPED_TRACE("blocks per call " + std::to_string(step_blocks));
        struct file {
            const digest_case* c;
            digest_context record;
            std::size_t at;
        };
        std::vector<file> in_flight;
        std::size_t next_case = 0;
        while (next_case < cases.size() || !in_flight.empty()) {
            // Fill the free lanes with the next files.
            while (static_cast<int>(in_flight.size()) < form.width && next_case < cases.size()) {
                file f{&cases[next_case++], {}, 0};
                std::memset(&f.record, 0xA5, sizeof f.record);
                Lanes::init(Lanes::of(&f.record));
                in_flight.push_back(f);
            }
            std::shuffle(in_flight.begin(), in_flight.end(), random);
            std::uint32_t blocks = step_blocks;
            for (const file& f : in_flight)
                blocks = std::min<std::uint32_t>(
                    blocks, static_cast<std::uint32_t>((f.c->message.size() - f.at) / 64));
            digest_context* contexts[Lanes::max];
            const std::uint8_t* data[Lanes::max];
            for (std::size_t i = 0; i < in_flight.size(); i++) {
                contexts[i] = &in_flight[i].record;
                data[i] = engine_suite::bytes_of(in_flight[i].c->message) + in_flight[i].at;
            }
            form.function(contexts, data, blocks, static_cast<int>(in_flight.size()));
            for (file& f : in_flight)
                f.at += std::size_t{64} * blocks;

            // A file with less than a block left ends here.
            for (auto it = in_flight.begin(); it != in_flight.end();) {
                const std::size_t left = it->c->message.size() - it->at;
                if (left >= 64) {
                    ++it;
                    continue;
                }
                context* ctx = Lanes::of(&it->record);
                Lanes::update(ctx, engine_suite::bytes_of(it->c->message) + it->at, static_cast<std::uint16_t>(left));
                std::uint8_t digest[16];
                Lanes::final(digest, ctx);
                EXPECT_EQ(to_hex(digest, 16), it->c->hex) << "length " << it->c->message.size();
                it = in_flight.erase(it);
            }
        }
    }
}

// A file's context moves between the form, update and the portable form
// at block boundaries and between them, and still gives the oracle's
// digest: the form, then update across a boundary into the middle of a
// block and on to the next boundary, then the portable form, then the form
// again with other lanes beside it, then update to the end.
template <typename Lanes>
void check_moves_between_forms(const tested_form& form)
{
    using context = typename Lanes::context;
    for (const digest_case& c : Lanes::engine::cases()) {
        const std::size_t n = c.message.size();
        if (n < 64 * 8)
            continue;
        SCOPED_TRACE("length " + std::to_string(n));
        const std::uint8_t* bytes = engine_suite::bytes_of(c.message);
        const std::string other = pattern_bytes(n + 5);

        lane_room<Lanes> file;
        context* ctx = &file[0];
        Lanes::init(ctx);
        form.function(file.pointers, &bytes, 2, 1);
        Lanes::update(ctx, bytes + 128, 64 + 10);
        Lanes::update(ctx, bytes + 202, 54);
        const std::uint8_t* at = bytes + 256;
        portable<Lanes>()(file.pointers, &at, 1, 1);

        // The file in the last lane, beside others whose results do not
        // matter here.
        const std::uint32_t rest = static_cast<std::uint32_t>((n - 320) / 64);
        lane_room<Lanes> others;
        const std::uint8_t* data[Lanes::max];
        for (int lane = 0; lane < form.width; lane++) {
            Lanes::init(&others[lane]);
            data[lane] = engine_suite::bytes_of(other) + 5;
        }
        others.pointers[form.width - 1] = file.pointers[0];
        data[form.width - 1] = bytes + 320;
        form.function(others.pointers, data, rest, form.width);
        const std::size_t done = 320 + std::size_t{64} * rest;
        Lanes::update(ctx, bytes + done, static_cast<std::uint16_t>(n - done));
        std::uint8_t digest[16];
        Lanes::final(digest, ctx);
        EXPECT_EQ(to_hex(digest, 16), c.hex);
    }
}

// The engine as engine_suite.h sees it, with every run of whole blocks
// going through one lane form: every lane it fills holds a copy of the
// context and the same data, and all must come out alike. The bytes before
// the first block boundary and after the last go through update.
template <typename Lanes>
struct through_form {
    using context = typename Lanes::context;
    static inline tested_form form{};
    static constexpr auto init = Lanes::init;
    static constexpr const char* unaligned_hex = Lanes::engine::unaligned_hex;
    static std::vector<digest_case> cases() { return Lanes::engine::cases(); }
    static std::string final_hex(context* c)
    {
        std::uint8_t digest[16];
        Lanes::final(digest, c);
        return to_hex(digest, 16);
    }
    static void update(context* c, const std::uint8_t* data, std::uint16_t len)
    {
        std::uint32_t left = len;
        const std::uint32_t index = (c->count[0] >> 3) & 0x3F;
        if (index != 0) {
            const std::uint32_t take = std::min<std::uint32_t>(left, 64 - index);
            Lanes::update(c, data, static_cast<std::uint16_t>(take));
            data += take;
            left -= take;
            if (((c->count[0] >> 3) & 0x3F) != 0)
                return;
        }
        const std::uint32_t blocks = left / 64;
        if (blocks != 0) {
            lane_room<Lanes> copies;
            const std::uint8_t* same[Lanes::max];
            for (int lane = 0; lane < form.width; lane++) {
                copies[lane] = *c;
                same[lane] = data;
            }
            form.function(copies.pointers, same, blocks, form.width);
            for (int lane = 1; lane < form.width; lane++)
                EXPECT_EQ(std::memcmp(&copies[lane], &copies[0], sizeof(context)), 0) << "lane " << lane;
            *c = copies[0];
            data += std::size_t{64} * blocks;
            left -= 64 * blocks;
        }
        if (left != 0)
            Lanes::update(c, data, static_cast<std::uint16_t>(left));
    }
};

}  // namespace lanes_suite

// The value-parameterised suite over the forms of one engine, given the
// type that describes its lanes and the fixture's name: over the rows of
// the table that this machine runs, or over the forms that a test names.
#define QUEX_LANES_SUITE(Fixture, Lanes) \
    QUEX_LANES_SUITE_OVER(Fixture, Lanes, lanes_suite::forms_of_this_machine<Lanes>())
#define QUEX_LANES_SUITE_OVER(Fixture, Lanes, forms)                                       \
    class Fixture : public testing::TestWithParam<tested_form> {};         \
    TEST_P(Fixture, EqualsThePortableFormForEveryLaneCount)                                \
    {                                                                                      \
        lanes_suite::check_equals_portable<Lanes>(GetParam());                            \
    }                                                                                      \
    TEST_P(Fixture, CountCarriesPastTwoToThe32Bits)                                        \
    {                                                                                      \
        lanes_suite::check_count_carries_past_two_to_the_32_bits<Lanes>(GetParam());      \
    }                                                                                      \
    TEST_P(Fixture, FilesOfDifferentLengthsGiveTheirDigests)                               \
    {                                                                                      \
        lanes_suite::check_files_of_different_lengths<Lanes>(GetParam());                 \
    }                                                                                      \
    TEST_P(Fixture, ContextsMoveBetweenFormsAndUpdate)                                     \
    {                                                                                      \
        lanes_suite::check_moves_between_forms<Lanes>(GetParam());                        \
    }                                                                                      \
    TEST_P(Fixture, EngineSuiteDigestsWholeAndSplit)                                       \
    {                                                                                      \
        lanes_suite::through_form<Lanes>::form = GetParam();                              \
        engine_suite::check_whole_and_split<lanes_suite::through_form<Lanes>>();          \
    }                                                                                      \
    TEST_P(Fixture, EngineSuiteUnalignedData)                                              \
    {                                                                                      \
        lanes_suite::through_form<Lanes>::form = GetParam();                              \
        engine_suite::check_unaligned<lanes_suite::through_form<Lanes>>();                \
    }                                                                                      \
    INSTANTIATE_TEST_SUITE_P(ThisMachine, Fixture, testing::ValuesIn(forms),                              \
                             [](const testing::TestParamInfo<tested_form>& i) { \
                                 std::string name(i.param.name);                           \
                                 std::replace(name.begin(), name.end(), '-', '_');         \
                                 return name;                                              \
                             })
