// The MD5 engine as the shared suite (engine_suite.h) sees it: the
// operations of its production record, and the messages with their
// digests: the RFC 1321 suite, then lengths over pattern_bytes. The engine tests and the lane forms' tests
// both check against these.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "md5/md5.h"
#include "engine_suite.h"
#include "md5_rfc_suite.h"
#include "test_support.h"

// Outside any unnamed namespace, so that the tests' names read
// "Md5.DigestsWholeAndSplit<md5_engine>".
struct md5_engine : through_record<md5_digest_engine> {
    // The RFC 1321 suite, then lengths over pattern_bytes where the padding
    // changes shape, and whole chunks of the driver.
    static std::vector<digest_case> cases()
    {
        static const std::pair<std::size_t, const char*> lengths[] = {
            {55, "6912ee65fff2d9f9ce2508cddf8bcda0"},    {56, "51fdd1acda72405dfdfa03fcb85896d7"},
            {63, "48a6295221902e8e0938f773a7185e72"},    {64, "b2d3f56bc197fd985d5965079b5e7148"},
            {65, "8bd7053801c768420faf816fadba971c"},    {119, "1c772251899a7ff007400b888d6b2042"},
            {120, "b7ba1efc6022e9ed272f00b8831e26e6"},   {57344, "98c29edbb3bd52e47650bf34cb4cbcf6"},
            {65535, "89378be93d51bbd3a9aa65e920103692"}, {65543, "64afcf0f198d89a1f079cb57f937c84f"},
        };
        return engine_suite::cases_of(md5_rfc_suite, lengths);
    }
    static constexpr const char* unaligned_hex = "a24f1e3ef66950e1327f210e3997ba2c";
};
