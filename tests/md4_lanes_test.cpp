// The MD4 lane forms that this machine can run, each against the portable
// form and against the digests of the engine's table (engine_suite.h and
// lanes_suite.h).
#include <gtest/gtest.h>

#include <vector>

#include "engine_lanes.h"
#include "lanes/lanes.h"
#include "lanes_suite.h"
#include "md4/md4.h"
#include "md4_engine.h"

namespace {

QUEX_LANES_SUITE(Md4Lanes, md4_lanes);

}  // namespace
