// The transform selection: for each processor class and each setting of
// "-n" and "-nn", the messages on standard error and the transform behind
// md5_transform_hook afterwards; each engine's lane forms in force, and
// their widths, for a table of processors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "engine/digest_engine.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

namespace {

// The engines whose lanes the driver chooses, as it knows them.
const digest_engine* const engines[] = {&md5_digest_engine, &md4_digest_engine};

// Each engine's forms in force as a run starts: its portable row alone.
void reset_lanes()
{
    for (const digest_engine* engine : engines) {
        engine->lanes->forms[0] = engine->lane_forms[engine->lane_form_count - 1];
        engine->lanes->count = 1;
        engine->lanes->width = 1;
    }
}

// Every test starts from the hooks and the forms in force as a run starts,
// and leaves them as it found them.
class Selection : public testing::Test {
protected:
    void SetUp() override
    {
        saved_hook_ = md5_transform_hook;
        for (int e = 0; e < 2; e++)
            saved_lanes_[e] = *engines[e]->lanes;
        md5_transform_hook = md5_transform;
        reset_lanes();
    }
    void TearDown() override
    {
        md5_transform_hook = saved_hook_;
        for (int e = 0; e < 2; e++)
            *engines[e]->lanes = saved_lanes_[e];
    }

private:
    md5_transform_function saved_hook_ = nullptr;
    lane_choice saved_lanes_[2] = {};
};

// What the code of each lane form needs, as each form's file is built
// (md5/CMakeLists.txt, md4/CMakeLists.txt): told here apart from the rows,
// whose needs a slip in a row could leave short of what its code runs.
struct form_code {
    digest_lanes_function code;
    std::uint32_t needs;
};
const form_code codes[] = {
#if QUEX_LANES_X86
    {md5_lanes_of_records<md5_lanes_avx512>, lane_feature_avx512f | lane_feature_avx2},
    {md5_lanes_of_records<md5_lanes_avx2>, lane_feature_avx2},
    {md4_lanes_of_records<md4_lanes_avx512>, lane_feature_avx512f | lane_feature_avx2},
    {md4_lanes_of_records<md4_lanes_avx2>, lane_feature_avx2},
#endif
#if QUEX_LANES_NEON
    {md5_lanes_of_records<md5_lanes_neon>, lane_feature_neon},
    {md4_lanes_of_records<md4_lanes_neon>, lane_feature_neon},
#endif
#if QUEX_LANES_CHAINS
    {md5_lanes_of_records<md5_lanes_chains>, 0},
    {md4_lanes_of_records<md4_lanes_chains>, 0},
#endif
    {md5_lanes_of_records<md5_lanes_portable>, 0},
    {md4_lanes_of_records<md4_lanes_portable>, 0},
};

// The needs of the row's code; every need there is where the code is not
// one of the engines' forms.
std::uint32_t needs_of_code(const lane_form* row)
{
    for (const form_code& known : codes)
        if (known.code == row->run)
            return known.needs;
    return ~std::uint32_t{0};
}

// The widest form in force, by name, where it is a vector form; "scalar"
// where only the engine's scalar forms (the portable one, the chains) are.
std::string widest_vector_form(const digest_engine* engine)
{
    const lane_form* widest = engine->lanes->forms[0];
    return widest->needs != 0 ? widest->name : "scalar";
}

// Every engine: its forms in force are rows of its table, all of which a
// processor with the features can run (by the rows' needs and by what the
// code that each row names needs), its width is the widest of them, and
// the widest vector form among them is the expected one.
void expect_lanes(std::uint32_t features, const std::string& expected, const std::string& what)
{
    for (const digest_engine* engine : engines) {
        SCOPED_TRACE(std::string(engine->name) + ", " + what);
        const lane_choice* choice = engine->lanes;
        ASSERT_GE(choice->count, 1);
        int widest = 0;
        for (int i = 0; i < choice->count; i++) {
            const lane_form* row = choice->forms[i];
            EXPECT_EQ(row->needs & ~features, 0u) << row->name << " needs what the processor lacks";
            EXPECT_EQ(needs_of_code(row) & ~features, 0u) << row->name << "'s code needs what the processor lacks";
            EXPECT_EQ(lane_form_named(engine, row->name), row) << row->name;
            if (row->width > widest)
                widest = row->width;
        }
        EXPECT_EQ(choice->width, widest);
        EXPECT_EQ(*engine->lanes_width, widest);
        EXPECT_EQ(widest_vector_form(engine), expected);
    }
}

struct class_row {
    int cpu_class;
    int no_386_code;
    const char* messages;
    md5_transform_function hook_after;
};

TEST_F(Selection, EachProcessorClassWithAndWithoutDashN)
{
    const class_row rows[] = {
        {cpu_8086, 0, "", md5_transform},
        {cpu_8086, 1, "", md5_transform},
        {cpu_286, 0, "", md5_transform},
        {cpu_286, 1, "", md5_transform},
        {cpu_386, 0, "386 or better processor detected.\n\n", md5_transform_386},
        {cpu_386, 1, "386 or better processor detected.\nNot using 386 code, though.\n\n",
         md5_transform},
    };
    for (const auto& row : rows) {
        md5_transform_hook = md5_transform;
        testing::internal::CaptureStderr();
        apply_processor_class(row.cpu_class, row.no_386_code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.messages)
            << "class " << row.cpu_class << ", -n " << row.no_386_code;
        EXPECT_EQ(md5_transform_hook, row.hook_after)
            << "class " << row.cpu_class << ", -n " << row.no_386_code;
    }
}

// "-nn" skips the query whatever "-n" says, and the class is taken as 0.
TEST_F(Selection, DashNnNeverInstallsTheTransform)
{
    for (int no_386_code = 0; no_386_code <= 1; no_386_code++) {
        md5_transform_hook = md5_transform;
        testing::internal::CaptureStderr();
        select_transform(1, no_386_code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Not checking processor type.\n\n")
            << "-n " << no_386_code;
        EXPECT_EQ(md5_transform_hook, md5_transform) << "-n " << no_386_code;
    }
}

// Without "-nn" the selection follows the query's answer. Every machine
// that runs these tests has 32-bit registers, so the answer is cpu_386,
// and the run says so and installs the 386 transform unless "-n" declines
// it.
TEST_F(Selection, WithoutDashNnTheQueryDecides)
{
    EXPECT_EQ(processor_class(), cpu_386);
    const struct {
        int no_386_code;
        const char* messages;
        md5_transform_function hook_after;
    } rows[] = {
        {0, "386 or better processor detected.\n\n", md5_transform_386},
        {1, "386 or better processor detected.\nNot using 386 code, though.\n\n", md5_transform},
    };
    for (const auto& row : rows) {
        md5_transform_hook = md5_transform;
        testing::internal::CaptureStderr();
        select_transform(0, row.no_386_code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.messages) << "-n " << row.no_386_code;
        EXPECT_EQ(md5_transform_hook, row.hook_after) << "-n " << row.no_386_code;
    }
}

// A fake processor of each set of lane features that a machine may have.
// Each engine takes only forms that the processor can run, and the widest
// vector form that its build has for them (a build without the form's
// instruction set takes its scalar forms), and the run says nothing.
TEST_F(Selection, EachFeatureSetGetsOnlyFormsItCanRun)
{
#if QUEX_LANES_X86
    const bool x86 = true;
#else
    const bool x86 = false;
#endif
#if QUEX_LANES_NEON
    const bool neon = true;
#else
    const bool neon = false;
#endif
    const struct {
        const char* name;
        std::uint32_t features;
        const char* widest;
    } processors[] = {
        {"no vector features", 0, "scalar"},
        {"AVX2 only", lane_feature_avx2, x86 ? "avx2" : "scalar"},
        {"AVX2 and AVX-512F", lane_feature_avx2 | lane_feature_avx512f, x86 ? "avx512" : "scalar"},
        {"NEON", lane_feature_neon, neon ? "neon" : "scalar"},
    };
    for (const auto& processor : processors) {
        reset_lanes();
        testing::internal::CaptureStderr();
        apply_lane_features(processor.features);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << processor.name;
        expect_lanes(processor.features, processor.widest, processor.name);
    }
}

// Whatever the features, one file goes through the engine's scalar
// transform (the portable row, one lane wide, which the driver takes
// through the engine's update), and a worker with as many files as the
// widest form's width fills that form. Every count gets a form in force.
TEST_F(Selection, EachLaneCountGetsAFormInForce)
{
    for (const std::uint32_t features : {std::uint32_t{0}, std::uint32_t{lane_feature_avx2},
                                         std::uint32_t{lane_feature_avx2 | lane_feature_avx512f},
                                         std::uint32_t{lane_feature_neon}}) {
        apply_lane_features(features);
        for (const digest_engine* engine : engines) {
            SCOPED_TRACE(std::string(engine->name) + ", features " + std::to_string(features));
            const lane_choice* choice = engine->lanes;
            const lane_form* one = lane_form_for(engine, 1);
            EXPECT_STREQ(one->name, "portable");
            EXPECT_EQ(one->width, 1);
            EXPECT_EQ(lane_form_for(engine, choice->width), choice->forms[0]);
            for (int lanes = 1; lanes <= digest_lanes_max; lanes++) {
                const lane_form* form = lane_form_for(engine, lanes);
                bool in_force = false;
                for (int i = 0; i < choice->count; i++)
                    in_force = in_force || choice->forms[i] == form;
                EXPECT_TRUE(in_force) << lanes << " lanes: " << form->name;
            }
        }
    }
}

#if QUEX_LANES_X86 && QUEX_LANES_CHAINS
// The way through a worker's files is the cheapest by the rows' costs, not
// the best call at a time: four files go as four chains, five and more
// fill one vector group rather than chains of three and two, and a group
// and a lane more take the code of two groups.
TEST_F(Selection, EachCountOfFilesTakesTheCheapestWayThroughThem)
{
    apply_lane_features(lane_feature_avx2 | lane_feature_avx512f);
    const struct {
        int files;
        const char* first;
    } rows[] = {{1, "portable"}, {2, "chains-2"}, {3, "chains-3"},  {4, "chains-4"},
                {5, "avx512-16"}, {16, "avx512-16"}, {17, "avx512-32"}, {48, "avx512"}};
    for (const auto& row : rows)
        EXPECT_STREQ(lane_form_for(&md5_digest_engine, row.files)->name, row.first) << row.files << " files";
}
#endif

#if QUEX_LANES_X86
// A processor as CPUID and XGETBV report it, and the form the run must
// take on it. The query reads it through stand-ins that count the reads
// of XCR0: XGETBV faults where CPUID leaf 1 does not show OSXSAVE.
struct processor_row {
    const char* name;
    std::uint32_t max_leaf;
    std::uint32_t leaf1_ecx;
    std::uint32_t leaf7_ebx;
    std::uint64_t xcr0;
    const char* form;  // the widest vector form in force, or "scalar"
};

const processor_row* reading = nullptr;
int xcr0_reads = 0;

void fake_cpuid(std::uint32_t leaf, std::uint32_t* registers)
{
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
    if (leaf == 0)
        registers[0] = reading->max_leaf;
    else if (leaf == 1)
        registers[2] = reading->leaf1_ecx;
    else if (leaf == 7)
        registers[1] = reading->leaf7_ebx;
}

std::uint64_t fake_xgetbv()
{
    xcr0_reads++;
    return reading->xcr0;
}

// Each half of the answer alone: the processor's instructions (AVX and
// OSXSAVE in leaf 1, AVX2 and AVX512F in leaf 7, where leaf 0 says leaf 7
// exists) and the state the system saves (XCR0: SSE and YMM, bits 1-2;
// opmask and ZMM, bits 5-7).
TEST_F(Selection, EachProcessorGetsItsLaneForm)
{
    constexpr std::uint32_t osxsave = 1u << 27;
    constexpr std::uint32_t avx = 1u << 28;
    constexpr std::uint32_t avx2 = 1u << 5;
    constexpr std::uint32_t avx512f = 1u << 16;
    constexpr std::uint64_t ymm = 0x07;
    constexpr std::uint64_t zmm = 0xE7;
    const processor_row rows[] = {
        {"no vector features", 13, 0, 0, 0, "scalar"},
        {"AVX2 with its state saved", 13, osxsave | avx, avx2, ymm, "avx2"},
        // The stand-in's XCR0 says every state is saved, so a query that
        // read it here would also pick a vector form.
        {"AVX and AVX2, but no OSXSAVE: XGETBV would fault", 13, avx, avx2 | avx512f, zmm, "scalar"},
        {"AVX2, but AVX itself absent", 13, osxsave, avx2, ymm, "scalar"},
        {"AVX2, but the YMM state not saved", 13, osxsave | avx, avx2, 0x03, "scalar"},
        {"AVX2 in a leaf 7 past the last leaf", 6, osxsave | avx, avx2, ymm, "scalar"},
        {"AVX-512F with its state saved", 13, osxsave | avx, avx2 | avx512f, zmm, "avx512"},
        {"AVX-512F, but only the YMM state saved", 13, osxsave | avx, avx2 | avx512f, ymm, "avx2"},
        {"AVX-512F, but the upper ZMM registers not saved", 13, osxsave | avx, avx2 | avx512f, 0x67, "avx2"},
        {"AVX-512F without AVX2", 13, osxsave | avx, avx512f, zmm, "scalar"},
    };
    const x86_reader stand_in = {fake_cpuid, fake_xgetbv};
    for (const processor_row& row : rows) {
        reading = &row;
        xcr0_reads = 0;
        reset_lanes();
        const std::uint32_t features = lane_features_of_x86(&stand_in);
        apply_lane_features(features);
        expect_lanes(features, row.form, row.name);
        if ((row.leaf1_ecx & osxsave) == 0) {
            EXPECT_EQ(xcr0_reads, 0) << row.name;
        }
    }
    reading = nullptr;
}
#endif

// The transform selection leaves the lanes portable, one lane wide,
// whatever the options: the lane forms are chosen when the pipeline sets
// up, which "-n" and "-nn" never start, and then they are the widest that
// the query allows.
TEST_F(Selection, LanesAreChosenApartFromTheTransform)
{
    for (const int no_cpu_test : {0, 1}) {
        for (const int no_386_code : {0, 1}) {
            const std::string what = "-nn " + std::to_string(no_cpu_test) + ", -n " + std::to_string(no_386_code);
            reset_lanes();
            testing::internal::CaptureStderr();
            select_transform(no_cpu_test, no_386_code);
            testing::internal::GetCapturedStderr();
            for (const digest_engine* engine : engines) {
                EXPECT_EQ(engine->lanes->count, 1) << what;
                EXPECT_STREQ(engine->lanes->forms[0]->name, "portable") << what;
                EXPECT_EQ(*engine->lanes_width, 1) << what;
            }
        }
    }
    select_lane_form();
    const std::uint32_t features = processor_lane_features();
    const std::string widest = (features & lane_feature_avx512f) != 0 && (features & lane_feature_avx2) != 0
                                   ? "avx512"
                               : (features & lane_feature_avx2) != 0 ? "avx2"
                               : (features & lane_feature_neon) != 0 ? "neon"
                                                                      : "scalar";
    expect_lanes(features, widest, "the pipeline's choice");
}

}  // namespace
