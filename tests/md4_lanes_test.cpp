// The MD4 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_lanes.h"
#include "lanes/lanes.h"
#include "lanes_suite.h"
#include "md4/md4.h"
#include "md4_engine.h"
#include "test_support.h"

namespace {

QUEX_LANES_SUITE(Md4Lanes, md4_lanes);

}  // namespace

namespace {

// The plain C++ form of four lanes, which stands outside the table (the
// self-check's seal takes it on every processor): each of one to four
// lanes, after whole blocks of its own, ends as md4_update ends on the
// same bytes.
TEST(Md4LanesFour, EachLaneEndsAsTheEngineEnds)
{
    std::mt19937 random(1320);
    for (int lane_count = 1; lane_count <= 4; lane_count++) {
        for (const std::uint32_t blocks : {0u, 1u, 8u, 17u}) {
            SCOPED_TRACE(std::to_string(lane_count) + " lanes, " + std::to_string(blocks) + " blocks");
            md4_context lanes[4];
            md4_context engine[4];
            std::vector<std::uint8_t> bytes[4];
            md4_context* contexts[4];
            const std::uint8_t* data[4];
            for (int i = 0; i < lane_count; i++) {
                std::vector<std::uint8_t> before(64 * (random() % 3));
                bytes[i].resize(64 * blocks);
                for (auto& b : before)
                    b = static_cast<std::uint8_t>(random());
                for (auto& b : bytes[i])
                    b = static_cast<std::uint8_t>(random());
                md4_init(&lanes[i]);
                md4_update(&lanes[i], before.data(), static_cast<std::uint16_t>(before.size()));
                engine[i] = lanes[i];
                md4_update(&engine[i], bytes[i].data(), static_cast<std::uint16_t>(bytes[i].size()));
                contexts[i] = &lanes[i];
                data[i] = bytes[i].data();
            }
            md4_lanes_four(contexts, data, blocks, lane_count);
            for (int i = 0; i < lane_count; i++) {
                std::uint8_t from_lanes[16];
                std::uint8_t from_engine[16];
                md4_final(from_lanes, &lanes[i]);
                md4_final(from_engine, &engine[i]);
                EXPECT_EQ(to_hex(from_lanes, 16), to_hex(from_engine, 16)) << "lane " << i;
            }
        }
    }
}

}  // namespace
