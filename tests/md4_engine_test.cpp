// The MD4 context operations: the suite shared with MD5 (engine_suite.h),
// the blocks and bit count that reach md4_transform, long updates, and what a
// finished context still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "md4/md4.h"
#include "engine_suite.h"
#include "md4_rfc_suite.h"
#include "test_support.h"

namespace {

using words = std::array<std::uint32_t, 4>;
constexpr words initial_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

using engine_suite::bytes_of;

}  // namespace

// The engine as the shared suite sees it (outside the unnamed namespace,
// so that the tests' names read "Md4.DigestsWholeAndSplit<md4_engine>").
struct md4_engine {
    using context = md4_context;
    static constexpr auto init = md4_init;
    static constexpr auto update = md4_update;
    static std::string final_hex(context* c)
    {
        md4_final(c);
        return to_hex(c->digest, 16);
    }
    // The RFC 1320 suite, then lengths over pattern_bytes where the padding
    // changes shape, and the driver's chunk and the engine's longest update,
    // each also one byte longer.
    static std::vector<digest_case> cases()
    {
        static const std::pair<std::size_t, const char*> lengths[] = {
            {55, "cc8a7f2bd608e3eeecb7f121d13bea55"},    {56, "b8e94b6408bbfa6ec9805bf21bc05cbd"},
            {63, "54ba4472fcd03e99cf28f90eed9f2ae0"},    {64, "2de6578f0e7898fa17acd84b79685d3a"},
            {65, "3a4f2ca37eebdf6dc99a6155517b74fc"},    {119, "9c1067170940ce8f8e4745d362675fab"},
            {120, "c5bb35660e3d0a286a96ea3aa4922b3c"},   {57344, "7e1755984377e2acd52fb30d221f681d"},
            {57345, "77f4d9bde0a22d55c6981d1c00aa278b"}, {65535, "071a074a7f9b362e19a67fa8000e1fb6"},
            {65536, "8e302db5b806a25c9385fc23f21062d2"},
        };
        return engine_suite::cases_of(md4_rfc_suite, lengths);
    }
    static constexpr const char* unaligned_hex = "9146d274cb46d791aefb861959aa5e98";
};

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
        std::uint32_t final0, final1;  // the count after md4_final
    } rows[] = {
        {"abc", 0, 0, "abc", 24, 0, 448, 0},
        {"55 bytes: one block in final", 0, 0, pattern_bytes(55), 440, 0, 448, 0},
        {"56 bytes: two blocks in final", 0, 0, pattern_bytes(56), 448, 0, 960, 0},
        {"64 bytes: one in update, one in final", 0, 0, pattern_bytes(64), 512, 0, 960, 0},
        {"carry out of the low word", 0xFFFFFFF8u, 5, "a", 0, 6, 448, 6},
        {"wrap modulo 2^64", 0xFFFFFFF8u, 0xFFFFFFFFu, "ab", 8, 0, 448, 0},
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

        md4_final(&context);
        EXPECT_EQ(context.count[0], row.final0);
        EXPECT_EQ(context.count[1], row.final1);

        stream += '\x80';
        while (stream.size() % 64 != 56)
            stream += '\0';
        for (std::uint32_t word : {row.x14, row.x15})
            for (int j = 0; j < 4; j++)
                stream += static_cast<char>(word >> (8 * j));
        const words expected = fold_blocks(initial_state, stream);
        EXPECT_EQ(state_of(context), expected);

        // The digest is the state, word 0 first, least significant byte first.
        for (std::size_t i = 0; i < 4; i++)
            for (std::size_t j = 0; j < 4; j++)
                EXPECT_EQ(context.digest[4 * i + j], static_cast<std::uint8_t>(expected[i] >> (8 * j)));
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

// The driver keeps one context for every MD4 file: final leaves it as the
// last steps left it, and init starts the next message from there.
TEST(Md4Engine, FinishedContextKeepsItsFieldsUntilInit)
{
    md4_context context;
    std::memset(&context, 0xA5, sizeof context);
    md4_init(&context);
    const std::string abc = "abc";
    md4_update(&context, bytes_of(abc), 3);
    md4_final(&context);

    std::uint8_t last_block[56] = {'a', 'b', 'c', 0x80};
    EXPECT_EQ(std::memcmp(context.buffer, last_block, 56), 0);
    EXPECT_EQ(to_hex(context.digest, 16), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(context.count[0] % 512, 448u);

    const md4_context finished = context;
    md4_init(&context);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 0u);
    EXPECT_EQ(state_of(context), initial_state);
    EXPECT_EQ(std::memcmp(context.buffer, finished.buffer, 64), 0);
    EXPECT_EQ(std::memcmp(context.digest, finished.digest, 16), 0);

    const std::string next = "message digest";
    md4_update(&context, bytes_of(next), static_cast<std::uint16_t>(next.size()));
    md4_final(&context);
    EXPECT_EQ(to_hex(context.digest, 16), "d9130a8164549fe818874806e1c7014b");
}

}  // namespace
