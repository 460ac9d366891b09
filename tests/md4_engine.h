// The MD4 engine as the shared suite (engine_suite.h) sees it: the
// operations of its production record, and the messages with their
// digests: the RFC 1320 suite, then lengths over pattern_bytes. The engine tests and the lane forms' tests
// both check against these.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "md4/md4.h"
#include "engine_suite.h"
#include "md4_rfc_suite.h"
#include "test_support.h"

// Outside any unnamed namespace, so that the tests' names read
// "Md4.DigestsWholeAndSplit<md4_engine>".
struct md4_engine : through_record<md4_digest_engine> {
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
