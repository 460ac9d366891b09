// The table of lane forms. A new form is a row here and its two files,
// one in each engine's room; the selection, the tests, the fuzz target
// and the benchmarks read the rows.
#include <cstring>

#include "lanes/lanes.h"

const lane_form lane_forms[] = {
#if QUEX_LANES_X86
    // Compiled for AVX-512F, which takes AVX2 with it.
    {"avx512", 48, lane_feature_avx512f | lane_feature_avx2, md5_lanes_avx512, md4_lanes_avx512},
    {"avx2", 16, lane_feature_avx2, md5_lanes_avx2, md4_lanes_avx2},
#endif
#if QUEX_LANES_NEON
    {"neon", 8, lane_feature_neon, md5_lanes_neon, md4_lanes_neon},
#endif
    {"portable", 1, 0, md5_lanes_portable, md4_lanes_portable},
};
const int lane_form_count = sizeof lane_forms / sizeof lane_forms[0];

const lane_form* widest_lane_form(std::uint32_t features)
{
    for (const lane_form& form : lane_forms)
        if ((form.needs & ~features) == 0)
            return &form;
    return &lane_forms[lane_form_count - 1];
}

const lane_form* lane_form_named(const char* name)
{
    for (const lane_form& form : lane_forms)
        if (std::strcmp(form.name, name) == 0)
            return &form;
    return nullptr;
}
