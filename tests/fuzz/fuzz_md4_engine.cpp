// MD4 engine under fuzzing: a message fed in updates of random lengths
// (zero included) gives OpenSSL's digest of the whole; the digest field
// holds the chaining words byte by byte; the count after md4_final is the
// message bits plus the padding, 448 modulo 512.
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
    md4_final(&context);

    std::uint8_t expected[16];
    MD4(plan.message.data(), plan.message.size(), expected);
    if (std::memcmp(context.digest, expected, sizeof expected) != 0)
        std::abort();
    for (int i = 0; i < 16; i++)
        if (context.digest[i] != static_cast<std::uint8_t>(context.state[i / 4] >> (8 * (i % 4))))
            std::abort();
    if (context.count[0] % 512 != 448)
        std::abort();
    return 0;
}
