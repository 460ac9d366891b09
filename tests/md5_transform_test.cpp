// Every transform that md5_transform_hook may hold, put through the same
// checks: digests through the hook, agreement with md5_transform on random
// words and blocks at every alignment, nothing written but the chaining
// words, and one block for the empty message.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "md5/md5.h"
#include "md5_rfc_suite.h"
#include "test_support.h"

namespace {

struct transform_case {
    const char* name;
    md5_transform_function transform;
};

void PrintTo(const transform_case& c, std::ostream* os)
{
    *os << c.name;
}

const transform_case transforms[] = {
    {"md5_transform", md5_transform},
    {"md5_transform_386", md5_transform_386},
#if QUEX_MD5_386_IN_ASSEMBLY
    // The C++ form, where md5_transform_386 is the assembly routine.
    {"md5_transform_386_cxx", md5_transform_386_cxx},
#endif
};

// Installs the transform under test for the length of one test and puts
// the hook back afterwards, whatever the test did.
class Transform : public testing::TestWithParam<transform_case> {
protected:
    void SetUp() override
    {
        saved_hook_ = md5_transform_hook;
        md5_transform_hook = GetParam().transform;
    }
    void TearDown() override { md5_transform_hook = saved_hook_; }

private:
    md5_transform_function saved_hook_ = nullptr;
};

std::string digest_hex(const std::string& message)
{
    md5_context context;
    std::memset(&context, 0xA5, sizeof context);
    md5_init(&context);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    md5_update(&context, bytes, static_cast<std::uint16_t>(message.size()));
    std::uint8_t digest[16];
    md5_final(digest, &context);
    return to_hex(digest, 16);
}

TEST_P(Transform, DigestsOfTheRfcSuiteThroughTheHook)
{
    for (const auto& [message, hex] : md5_rfc_suite)
        EXPECT_EQ(digest_hex(message), hex) << '"' << message << '"';
    // Many blocks in place, from an odd start inside the caller's data.
    std::string long_message(1, 'x');
    long_message += pattern_bytes(65535);
    EXPECT_EQ(digest_hex(long_message.substr(1)), "89378be93d51bbd3a9aa65e920103692");
}

// The block sits at offsets 0 to 7 of a larger buffer whose other bytes are
// a known fill; the words and the block are random, from a fixed seed.
TEST_P(Transform, EqualsThePortableTransformAtEveryAlignment)
{
    std::mt19937 random(1321);
    for (int round = 0; round < 200; round++) {
        std::uint8_t block[64];
        for (auto& byte : block)
            byte = static_cast<std::uint8_t>(random());
        std::uint32_t initial[4];
        for (auto& word : initial)
            word = static_cast<std::uint32_t>(random());

        std::uint32_t expected[4];
        std::memcpy(expected, initial, sizeof expected);
        md5_transform(expected, block);

        for (std::size_t offset = 0; offset < 8; offset++) {
            alignas(16) std::uint8_t storage[80];
            std::memset(storage, 0x5A, sizeof storage);
            std::memcpy(storage + offset, block, sizeof block);
            std::uint32_t words[4];
            std::memcpy(words, initial, sizeof words);

            GetParam().transform(words, storage + offset);

            ASSERT_EQ(std::memcmp(words, expected, sizeof words), 0)
                << "round " << round << ", offset " << offset;
            ASSERT_EQ(std::memcmp(storage + offset, block, sizeof block), 0) << "block changed";
            for (std::size_t i = 0; i < sizeof storage; i++) {
                if (i >= offset && i < offset + sizeof block)
                    continue;
                ASSERT_EQ(storage[i], 0x5A) << "byte " << i << " beside the block changed";
            }
        }
    }
}

// The transform folds the context's own buffer into its state, as
// md5_update does: the count, the buffer and the memory on either side of
// the context stay as they were.
TEST_P(Transform, WritesNothingButTheChainingWords)
{
    struct guarded {
        std::uint8_t before[16];
        md5_context context;
        std::uint8_t after[16];
    } g;
    std::memset(&g, 0xC3, sizeof g);
    md5_init(&g.context);
    g.context.count[0] = 0x12345678;
    g.context.count[1] = 0x9abcdef0;
    const std::string fill = pattern_bytes(64 + 7);
    std::memcpy(g.context.buffer, fill.data() + 7, 64);
    const guarded before = g;

    GetParam().transform(g.context.state, g.context.buffer);

    EXPECT_EQ(std::memcmp(g.before, before.before, sizeof g.before), 0);
    EXPECT_EQ(std::memcmp(g.context.count, before.context.count, sizeof g.context.count), 0);
    EXPECT_EQ(std::memcmp(g.context.buffer, before.context.buffer, sizeof g.context.buffer), 0);
    EXPECT_EQ(std::memcmp(g.after, before.after, sizeof g.after), 0);
    EXPECT_NE(std::memcmp(g.context.state, before.context.state, sizeof g.context.state), 0);
}

// Counts the blocks that pass through the hook and hands each on to the
// transform under test.
md5_transform_function counted_transform = nullptr;
int blocks_counted = 0;

void counting_transform(std::uint32_t* words, const std::uint8_t* block)
{
    blocks_counted++;
    counted_transform(words, block);
}

TEST_P(Transform, EmptyMessagePassesOneBlockThroughTheHook)
{
    counted_transform = GetParam().transform;
    blocks_counted = 0;
    md5_transform_hook = counting_transform;

    EXPECT_EQ(digest_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(blocks_counted, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryHookValue, Transform, testing::ValuesIn(transforms),
                         [](const testing::TestParamInfo<transform_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
