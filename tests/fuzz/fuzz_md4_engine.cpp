// MD4 engine under fuzzing: a message fed in updates of random lengths
// (zero included) gives OpenSSL's digest of the whole, and md4_final leaves
// every byte of the context zero.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>

#include <cstdlib>
#include <cstring>

#include "md4/md4.h"
#include "split_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const split_plan plan = make_split_plan(&input);

    md4_context context;
    std::memset(&context, 0x5A, sizeof context);  // init must not lean on it
    md4_init(&context);
    std::size_t at = 0;
    for (const std::uint16_t length : plan.lengths) {
        md4_update(&context, plan.message.data() + at, length);
        at += length;
    }
    std::uint8_t digest[16];
    md4_final(digest, &context);

    std::uint8_t expected[16];
    MD4(plan.message.data(), plan.message.size(), expected);
    if (std::memcmp(digest, expected, sizeof expected) != 0)
        std::abort();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&context);
    for (std::size_t i = 0; i < sizeof context; i++)
        if (bytes[i] != 0)
            std::abort();
    return 0;
}
