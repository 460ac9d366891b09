// The transform selection: for each processor class and each setting of
// "-n" and "-nn", the messages on standard error and the transform behind
// md5_transform_hook afterwards; the lane forms behind md5_lanes_hook and
// md4_lanes_hook, and their widths, for a table of processors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

namespace {

void reset_lanes()
{
    md5_lanes_hook = md5_lanes_portable;
    md4_lanes_hook = md4_lanes_portable;
    md5_lanes_width = md4_lanes_width = 1;
}

// Every test starts from the hooks as a run starts, and leaves them so.
class Selection : public testing::Test {
protected:
    void SetUp() override
    {
        saved_hook_ = md5_transform_hook;
        saved_md5_lanes_ = md5_lanes_hook;
        saved_md4_lanes_ = md4_lanes_hook;
        saved_md5_width_ = md5_lanes_width;
        saved_md4_width_ = md4_lanes_width;
        md5_transform_hook = md5_transform;
        reset_lanes();
    }
    void TearDown() override
    {
        md5_transform_hook = saved_hook_;
        md5_lanes_hook = saved_md5_lanes_;
        md4_lanes_hook = saved_md4_lanes_;
        md5_lanes_width = saved_md5_width_;
        md4_lanes_width = saved_md4_width_;
    }

private:
    md5_transform_function saved_hook_ = nullptr;
    md5_lanes_function saved_md5_lanes_ = nullptr;
    md4_lanes_function saved_md4_lanes_ = nullptr;
    int saved_md5_width_ = 0;
    int saved_md4_width_ = 0;
};

void expect_lanes(const lane_form* expected, const std::string& what)
{
    ASSERT_NE(expected, nullptr) << what;
    EXPECT_EQ(md5_lanes_hook, expected->md5) << what;
    EXPECT_EQ(md4_lanes_hook, expected->md4) << what;
    EXPECT_EQ(md5_lanes_width, expected->width) << what;
    EXPECT_EQ(md4_lanes_width, expected->width) << what;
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

// Each row of the table goes behind both lane hooks, with its width, and
// the run says nothing of it.
TEST_F(Selection, EachLaneFormGoesBehindBothHooks)
{
    for (int i = 0; i < lane_form_count; i++) {
        reset_lanes();
        testing::internal::CaptureStderr();
        apply_lane_form(&lane_forms[i]);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << lane_forms[i].name;
        expect_lanes(&lane_forms[i], lane_forms[i].name);
    }
    EXPECT_STREQ(lane_forms[lane_form_count - 1].name, "portable");
    EXPECT_EQ(lane_forms[lane_form_count - 1].needs, 0u);
}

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
    const char* form;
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
        {"no vector features", 13, 0, 0, 0, "portable"},
        {"AVX2 with its state saved", 13, osxsave | avx, avx2, ymm, "avx2"},
        // The stand-in's XCR0 says every state is saved, so a query that
        // read it here would also pick a vector form.
        {"AVX and AVX2, but no OSXSAVE: XGETBV would fault", 13, avx, avx2 | avx512f, zmm, "portable"},
        {"AVX2, but AVX itself absent", 13, osxsave, avx2, ymm, "portable"},
        {"AVX2, but the YMM state not saved", 13, osxsave | avx, avx2, 0x03, "portable"},
        {"AVX2 in a leaf 7 past the last leaf", 6, osxsave | avx, avx2, ymm, "portable"},
        {"AVX-512F with its state saved", 13, osxsave | avx, avx2 | avx512f, zmm, "avx512"},
        {"AVX-512F, but only the YMM state saved", 13, osxsave | avx, avx2 | avx512f, ymm, "avx2"},
        {"AVX-512F, but the upper ZMM registers not saved", 13, osxsave | avx, avx2 | avx512f, 0x67, "avx2"},
        {"AVX-512F without AVX2", 13, osxsave | avx, avx512f, zmm, "portable"},
    };
    const x86_reader stand_in = {fake_cpuid, fake_xgetbv};
    for (const processor_row& row : rows) {
        reading = &row;
        xcr0_reads = 0;
        reset_lanes();
        apply_lane_form(widest_lane_form(lane_features_of_x86(&stand_in)));
        expect_lanes(lane_form_named(row.form), row.name);
        if ((row.leaf1_ecx & osxsave) == 0) {
            EXPECT_EQ(xcr0_reads, 0) << row.name;
        }
    }
    reading = nullptr;
}
#endif

// What the table gives for a processor with no vector features, and, where
// the build has NEON, for every 64-bit ARM processor.
TEST_F(Selection, FeaturesOfEveryBuildGetTheirLaneForm)
{
    EXPECT_STREQ(widest_lane_form(0)->name, "portable");
#if QUEX_LANES_NEON
    EXPECT_STREQ(widest_lane_form(lane_feature_neon)->name, "neon");
#endif
}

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
            expect_lanes(lane_form_named("portable"), what);
        }
    }
    select_lane_form();
    expect_lanes(widest_lane_form(processor_lane_features()), "the pipeline's choice");
}

}  // namespace
