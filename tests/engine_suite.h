// The tests that the MD4 and the MD5 engine share, as one typed suite:
// digests over any split of the input, each piece after an empty update
// that must leave the context as it was, and data at any alignment. Each
// engine's test file gives a type that describes the engine and
// instantiates the suite with it:
//
//   struct engine {
//       using context = ...;
//       static void init(context*);
//       static void update(context*, bytes, 0 to 65535);
//       static std::string final_hex(context*);    // the digest in hex
//       static std::vector<digest_case> cases();   // messages and digests
//       static constexpr const char* unaligned_hex = ...;  // of pattern_bytes(1000)
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Md5, EngineSuite, engine);
//
// The operations are the production record's (through_record below), so
// the suite runs the engine as the driver does; each engine's header adds
// its messages and digests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/digest_engine.h"
#include "test_support.h"

// An engine's operations as its record gives them to the driver, each
// context in a driver's record.
template <const digest_engine& record>
struct through_record {
    using context = digest_context;
    static void init(context* c) { record.init(c); }
    static void update(context* c, const std::uint8_t* data, std::uint16_t len) { record.update(c, data, len); }
    static std::string final_hex(context* c)
    {
        std::uint8_t digest[digest_size_max];
        record.final(digest, c);
        return to_hex(digest, static_cast<std::size_t>(record.digest_size));
    }
};

struct digest_case {
    std::string message;
    const char* hex;
};

namespace engine_suite {

inline const std::uint8_t* bytes_of(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Feeds bytes [from, to) in updates of at most 65535 bytes, the engines'
// limit, each after a zero-length update, which must leave every byte of
// the context alone.
template <typename Engine>
void feed(typename Engine::context* context, const std::string& message, std::size_t from,
          std::size_t to)
{
    do {
        const std::size_t piece = std::min<std::size_t>(to - from, 65535);
        const typename Engine::context before = *context;
        Engine::update(context, bytes_of(message) + from, 0);
        ASSERT_EQ(std::memcmp(&before, context, sizeof before), 0) << "empty update at " << from;
        Engine::update(context, bytes_of(message) + from, static_cast<std::uint16_t>(piece));
        from += piece;
    } while (from < to);
}

// Feeds the message in pieces that end at the given cut points.
template <typename Engine>
std::string digest_in_pieces(const std::string& message, const std::vector<std::size_t>& cuts)
{
    typename Engine::context context;
    std::memset(&context, 0xA5, sizeof context);  // a field init forgets shows
    Engine::init(&context);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        feed<Engine>(&context, message, at, cut);
        at = cut;
    }
    feed<Engine>(&context, message, at, message.size());
    return Engine::final_hex(&context);
}

// An RFC's suite, then messages of pattern_bytes at the given lengths.
template <typename SuiteCase, std::size_t suite_size, std::size_t length_count>
std::vector<digest_case> cases_of(const SuiteCase (&suite)[suite_size],
                                  const std::pair<std::size_t, const char*> (&lengths)[length_count])
{
    std::vector<digest_case> cases;
    for (const auto& c : suite)
        cases.push_back({c.message, c.hex});
    for (const auto& [n, hex] : lengths)
        cases.push_back({pattern_bytes(n), hex});
    return cases;
}

// The suite's checks, as functions, so that a suite over other engines
// (the lane forms) can run them too.

// Every case whole, cut at every point (short messages) or at the edges,
// and fed a byte at a time.
template <typename Engine>
void check_whole_and_split()
{
    for (const auto& c : Engine::cases()) {
        const std::size_t n = c.message.size();
        SCOPED_TRACE("length " + std::to_string(n));
        EXPECT_EQ(digest_in_pieces<Engine>(c.message, {}), c.hex);
        if (n <= 200) {
            for (std::size_t cut = 0; cut <= n; cut++)
                EXPECT_EQ(digest_in_pieces<Engine>(c.message, {cut}), c.hex) << "cut at " << cut;
            std::vector<std::size_t> every_byte;
            for (std::size_t at = 1; at < n; at++)
                every_byte.push_back(at);
            EXPECT_EQ(digest_in_pieces<Engine>(c.message, every_byte), c.hex);
        } else {
            for (std::size_t cut : {std::size_t{1}, std::size_t{63}, std::size_t{64}, n / 2, n - 1})
                EXPECT_EQ(digest_in_pieces<Engine>(c.message, {cut}), c.hex) << "cut at " << cut;
        }
    }
}

// The same message from offsets 0 to 7 of a buffer.
template <typename Engine>
void check_unaligned()
{
    const std::string message = pattern_bytes(1000);
    std::vector<std::uint8_t> storage(message.size() + 8);
    for (std::size_t offset = 0; offset < 8; offset++) {
        std::memcpy(storage.data() + offset, message.data(), message.size());
        typename Engine::context context;
        Engine::init(&context);
        Engine::update(&context, storage.data() + offset, static_cast<std::uint16_t>(message.size()));
        EXPECT_EQ(Engine::final_hex(&context), Engine::unaligned_hex) << "offset " << offset;
    }
}

}  // namespace engine_suite

template <typename Engine>
class EngineSuite : public testing::Test {};
TYPED_TEST_SUITE_P(EngineSuite);

TYPED_TEST_P(EngineSuite, DigestsWholeAndSplit)
{
    engine_suite::check_whole_and_split<TypeParam>();
}

TYPED_TEST_P(EngineSuite, UnalignedDataGivesTheSameDigest)
{
    engine_suite::check_unaligned<TypeParam>();
}

REGISTER_TYPED_TEST_SUITE_P(EngineSuite, DigestsWholeAndSplit, UnalignedDataGivesTheSameDigest);
