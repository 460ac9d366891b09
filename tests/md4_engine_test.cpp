// The MD4 context operations: the suite shared with MD5 (engine_suite.h),
// the blocks and bit count that reach md4_transform, long updates, and the
// wiping of a finished context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "md4/md4.h"
#include "engine_suite.h"
#include "md4_engine.h"
#include "md4_rfc_suite.h"
#include "test_support.h"

namespace {

using words = std::array<std::uint32_t, 4>;
constexpr words initial_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

using engine_suite::bytes_of;

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Md4, EngineSuite, md4_engine);

namespace {

// Folds the whole 64-byte blocks of bytes into state, as the engine must
// hand them to md4_transform: each decoded least significant byte first.
words fold_blocks(words state, const std::string& bytes)
{
    for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64) {
        std::uint32_t x[16];
        for (std::size_t k = 0; k < 16; k++) {
            x[k] = 0;
            for (std::size_t j = 4; j-- > 0;)
                x[k] = x[k] << 8 | static_cast<std::uint8_t>(bytes[at + 4 * k + j]);
        }
        md4_transform(state.data(), x);
    }
    return state;
}

words state_of(const md4_context& context)
{
    return {context.state[0], context.state[1], context.state[2], context.state[3]};
}

// Starts from a count set by hand (the bytes it claims in buffer are
// whatever buffer holds), adds the message and finishes. The blocks that
// must reach md4_transform are rebuilt here: the held bytes, the message,
// 0x80 and zeros up to 56 bytes past a block edge, and then words 14 and
// 15 of the last block, given in each row.
TEST(Md4Engine, LastBlockCarriesTheCountFromBeforeThePadding)
{
    const struct {
        const char* name;
        std::uint32_t count0, count1;  // set after md4_init
        std::string message;
        std::uint32_t x14, x15;        // the count after the message
    } rows[] = {
        {"abc", 0, 0, "abc", 24, 0},
        {"55 bytes: one block in final", 0, 0, pattern_bytes(55), 440, 0},
        {"56 bytes: two blocks in final", 0, 0, pattern_bytes(56), 448, 0},
        {"64 bytes: one in update, one in final", 0, 0, pattern_bytes(64), 512, 0},
        {"carry out of the low word", 0xFFFFFFF8u, 5, "a", 0, 6},
        {"wrap modulo 2^64", 0xFFFFFFF8u, 0xFFFFFFFFu, "ab", 8, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        md4_context context;
        md4_init(&context);
        const std::string stale = pattern_bytes(64);
        std::memcpy(context.buffer, stale.data(), 64);
        context.count[0] = row.count0;
        context.count[1] = row.count1;

        md4_update(&context, bytes_of(row.message), static_cast<std::uint16_t>(row.message.size()));
        EXPECT_EQ(context.count[0], row.x14);
        EXPECT_EQ(context.count[1], row.x15);

        std::string stream = stale.substr(0, (row.count0 >> 3) & 0x3F) + row.message;
        const words after_update = fold_blocks(initial_state, stream);
        EXPECT_EQ(state_of(context), after_update) << "blocks transformed during the update";

        std::uint8_t digest[16];
        md4_final(digest, &context);

        stream += '\x80';
        while (stream.size() % 64 != 56)
            stream += '\0';
        for (std::uint32_t word : {row.x14, row.x15})
            for (int j = 0; j < 4; j++)
                stream += static_cast<char>(word >> (8 * j));
        const words expected = fold_blocks(initial_state, stream);

        // The digest is the state, word 0 first, least significant byte first.
        for (std::size_t i = 0; i < 4; i++)
            for (std::size_t j = 0; j < 4; j++)
                EXPECT_EQ(digest[4 * i + j], static_cast<std::uint8_t>(expected[i] >> (8 * j)));
    }
}

// One update as long as the driver's chunk, or the longest a 16-bit length
// allows, on an empty context and on one that holds a byte: every block it
// completes is transformed at once and the rest stays in buffer.
TEST(Md4Engine, LongUpdatesTransformEveryBlockTheyComplete)
{
    for (std::size_t held : {0u, 1u}) {
        for (std::size_t length : {57344u, 65535u}) {
            SCOPED_TRACE("held " + std::to_string(held) + ", length " + std::to_string(length));
            const std::string message = pattern_bytes(held + length);
            md4_context context;
            md4_init(&context);
            md4_update(&context, bytes_of(message), static_cast<std::uint16_t>(held));
            md4_update(&context, bytes_of(message) + held, static_cast<std::uint16_t>(length));

            EXPECT_EQ(context.count[0], (held + length) * 8);
            EXPECT_EQ(context.count[1], 0u);
            EXPECT_EQ(state_of(context), fold_blocks(initial_state, message));
            const std::size_t left = message.size() % 64;
            EXPECT_EQ((context.count[0] >> 3) & 0x3F, left);
            EXPECT_EQ(std::memcmp(context.buffer, message.data() + message.size() - left, left), 0);
        }
    }
}

// Final hands the digest out and leaves every byte of the context zero, as
// md5_final does; the input and the padding table keep their bytes, which
// a second digest of the same input shows. A wiped context starts the next
// message from md4_init.
TEST(Md4Engine, FinalWipesContextAndLeavesInputsAlone)
{
    const std::string abc = "abc";
    md4_context context;
    std::memset(&context, 0xA5, sizeof context);
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        md4_init(&context);
        md4_update(&context, bytes_of(abc), 3);
        std::uint8_t digest[16];
        md4_final(digest, &context);
        EXPECT_EQ(to_hex(digest, 16), "a448017aaf21d8525fc10ae87aa6729d");

        md4_context zero;
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
    }
    EXPECT_EQ(md4_padding[0], 0x80);
    for (int i = 1; i < 64; i++)
        ASSERT_EQ(md4_padding[i], 0) << i;

    md4_init(&context);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 0u);
    EXPECT_EQ(state_of(context), initial_state);
    const std::string next = "message digest";
    md4_update(&context, bytes_of(next), static_cast<std::uint16_t>(next.size()));
    std::uint8_t digest[16];
    md4_final(digest, &context);
    EXPECT_EQ(to_hex(digest, 16), "d9130a8164549fe818874806e1c7014b");
}

}  // namespace
