// The MD5 context operations: the suite shared with MD4 (engine_suite.h),
// the count and its carries, where blocks are transformed, and the wiping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "md5/md5.h"
#include "engine_suite.h"
#include "md5_engine.h"
#include "md5_rfc_suite.h"
#include "test_support.h"

namespace {

using engine_suite::bytes_of;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Md5, EngineSuite, md5_engine);

namespace {

// A transform that records each call and forwards to the real one.
struct transform_log {
    std::vector<const std::uint8_t*> blocks;
    std::vector<std::vector<std::uint8_t>> contents;
};
transform_log* active_log = nullptr;

void logging_transform(std::uint32_t* words, const std::uint8_t* block)
{
    active_log->blocks.push_back(block);
    active_log->contents.emplace_back(block, block + 64);
    md5_transform(words, block);
}

class Md5Logged : public ::testing::Test {
protected:
    void SetUp() override
    {
        active_log = &log;
        md5_transform_hook = logging_transform;
    }
    void TearDown() override
    {
        md5_transform_hook = md5_transform;
        active_log = nullptr;
    }
    transform_log log;
};

TEST_F(Md5Logged, FinalTransformsOneOrTwoBlocks)
{
    const struct {
        std::size_t length;
        std::size_t during_update;
        std::size_t during_final;
    } rows[] = {{0, 0, 1}, {55, 0, 1}, {56, 0, 2}, {63, 0, 2}, {64, 1, 1}, {120, 1, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        const std::string message = pattern_bytes(row.length);
        md5_context context;
        md5_init(&context);
        log.blocks.clear();
        md5_update(&context, bytes_of(message), static_cast<std::uint16_t>(message.size()));
        EXPECT_EQ(log.blocks.size(), row.during_update);
        std::uint8_t digest[16];
        md5_final(digest, &context);
        EXPECT_EQ(log.blocks.size(), row.during_update + row.during_final);
    }
}

TEST_F(Md5Logged, WholeBlocksAreTransformedInPlace)
{
    const std::string data = pattern_bytes(65535 + 1);
    const std::uint8_t* base = bytes_of(data);

    // Empty context: the first block goes through buffer, the other 1022
    // straight from the data, and 63 bytes stay behind.
    md5_context context;
    md5_init(&context);
    md5_update(&context, base, 65535);
    ASSERT_EQ(log.blocks.size(), 1023u);
    EXPECT_EQ(log.blocks[0], context.buffer);
    for (std::size_t i = 1; i < log.blocks.size(); i++)
        ASSERT_EQ(log.blocks[i], base + 64 * i);
    EXPECT_EQ((context.count[0] >> 3) & 0x3F, 63u);
    EXPECT_EQ(std::memcmp(context.buffer, base + 65472, 63), 0);

    // A context holding one byte: 63 bytes complete the buffer, then 1023
    // blocks from the data, and nothing stays behind.
    log.blocks.clear();
    md5_init(&context);
    md5_update(&context, base, 1);
    md5_update(&context, base + 1, 65535);
    ASSERT_EQ(log.blocks.size(), 1024u);
    EXPECT_EQ(log.blocks[0], context.buffer);
    for (std::size_t i = 1; i < log.blocks.size(); i++)
        ASSERT_EQ(log.blocks[i], base + 64 * i);
    EXPECT_EQ(context.count[0], 65536u * 8);
    EXPECT_EQ((context.count[0] >> 3) & 0x3F, 0u);
}

TEST_F(Md5Logged, CountCarriesIntoHighWord)
{
    md5_context context;
    md5_init(&context);
    context.count[0] = 0xFFFFFFF8u;  // 2^32 - 8 bits: 7 bytes short of a carry
    context.count[1] = 5;
    const std::uint8_t byte = 0x61;
    md5_update(&context, &byte, 1);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 6u);

    std::uint8_t digest[16];
    md5_final(digest, &context);
    // The last block ends with the 64-bit count, low word first.
    const std::vector<std::uint8_t>& last = log.contents.back();
    const std::uint8_t expected_count[8] = {0, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(last.data() + 56, expected_count, 8), 0);
}

TEST(Md5Engine, ZeroLengthUpdateChangesNothing)
{
    md5_context context;
    md5_init(&context);
    const std::string data = pattern_bytes(70);
    md5_update(&context, bytes_of(data), 70);
    md5_context before;
    std::memcpy(&before, &context, sizeof context);
    md5_update(&context, bytes_of(data), 0);
    EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
}

// The digest of the input, taken again after the first run, shows that
// the engine left the input's bytes as they were; the padding table keeps
// its bytes too.
TEST(Md5Engine, FinalWipesContextAndLeavesInputsAlone)
{
    const std::string data = pattern_bytes(130);
    const std::string data_md5 = "7c05c285d0263c40a0437421b387a2a1";
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        md5_context context;
        md5_init(&context);
        md5_update(&context, bytes_of(data), 130);
        std::uint8_t digest[16];
        md5_final(digest, &context);
        EXPECT_EQ(to_hex(digest, 16), data_md5);

        md5_context zero;
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
    }
    EXPECT_EQ(md5_padding[0], 0x80);
    for (int i = 1; i < 64; i++)
        ASSERT_EQ(md5_padding[i], 0) << i;
}

TEST(Md5Engine, EncodeLe32WritesLeastSignificantByteFirst)
{
    const std::uint32_t words[2] = {0x04030201u, 0xdeadbeefu};
    std::uint8_t bytes[9];
    std::memset(bytes, 0x55, sizeof bytes);
    encode_le32(bytes, words, 8);
    const std::uint8_t expected[9] = {1, 2, 3, 4, 0xef, 0xbe, 0xad, 0xde, 0x55};
    EXPECT_EQ(std::memcmp(bytes, expected, 9), 0);
}

}  // namespace
