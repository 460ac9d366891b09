// The test suite of RFC 1320, appendix A.5: each message with its digest.
#pragma once

// Constant table that md4_engine::cases passes to engine_suite::cases_of along with its own
// pattern lengths.
struct md4_suite_case {
    const char* message;
    // The 16 digest bytes as 32 lowercase hex digits.
    const char* hex;
};

// Once padded, the last two messages (62 and 80 bytes) take two blocks, the others one.
inline constexpr md4_suite_case md4_rfc_suite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};
