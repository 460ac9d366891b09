// MD5 engine under fuzzing:
// - a message fed in updates of random lengths (zero included), through
//   either transform behind the hook, gives OpenSSL's digest of the whole,
//   and leaves the context all zero;
// - every transform that the hook may hold gives the same chaining words
//   as md5_transform for random words and a block at any alignment, and
//   leaves the block unchanged.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstdlib>
#include <cstring>

#include "md5/md5.h"
#include "split_plan.h"

namespace {

const md5_transform_function transforms[] = {md5_transform, md5_transform_386};

void check_transforms(FuzzedDataProvider* input)
{
    std::uint32_t words[4];
    for (auto& w : words)
        w = input->ConsumeIntegral<std::uint32_t>();
    const std::size_t offset = input->ConsumeIntegralInRange<std::size_t>(0, 63);
    std::uint8_t room[64 + 64 + 64];
    std::uint8_t* block = room + 64 + offset;
    for (std::size_t i = 0; i < 64; i++)
        block[i] = input->ConsumeIntegral<std::uint8_t>();
    std::uint8_t before[64];
    std::memcpy(before, block, 64);

    std::uint32_t expected[4];
    std::memcpy(expected, words, sizeof words);
    md5_transform(expected, block);
    for (const md5_transform_function transform : transforms) {
        std::uint32_t got[4];
        std::memcpy(got, words, sizeof words);
        transform(got, block);
        if (std::memcmp(got, expected, sizeof got) != 0 || std::memcmp(block, before, 64) != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    check_transforms(&input);

    const split_plan plan = make_split_plan(&input);
    md5_transform_hook = transforms[plan.control >> 7];

    md5_context context;
    std::memset(&context, 0xA5, sizeof context);  // init must not lean on it
    md5_init(&context);
    std::size_t at = 0;
    for (const std::uint16_t length : plan.lengths) {
        md5_update(&context, plan.message.data() + at, length);
        at += length;
    }
    std::uint8_t digest[16];
    md5_final(digest, &context);

    std::uint8_t expected[16];
    MD5(plan.message.data(), plan.message.size(), expected);
    if (std::memcmp(digest, expected, sizeof digest) != 0)
        std::abort();
    const md5_context zero{};
    if (std::memcmp(&context, &zero, sizeof context) != 0)
        std::abort();
    md5_transform_hook = md5_transform;
    return 0;
}
