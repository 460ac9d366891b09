// The transform selection: for each processor class and each setting of
// "-n" and "-nn", the messages on standard error and the transform behind
// md5_transform_hook afterwards; the lane forms behind md5_lanes_hook and
// md4_lanes_hook, and their widths.
#include <gtest/gtest.h>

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

// The lane forms that apply_processor_lanes must choose for an answer of
// the lane query, in this build.
struct lanes_choice {
    md5_lanes_function md5;
    md4_lanes_function md4;
    int width;
};

lanes_choice expected_lanes(int lanes)
{
#if QUEX_LANES_X86
    if (lanes >= 16)
        return {md5_lanes_avx512, md4_lanes_avx512, 16};
    if (lanes >= 8)
        return {md5_lanes_avx2, md4_lanes_avx2, 8};
#elif QUEX_LANES_NEON
    if (lanes >= 4)
        return {md5_lanes_neon, md4_lanes_neon, 4};
#endif
    (void)lanes;
    return {md5_lanes_portable, md4_lanes_portable, 1};
}

void expect_lanes(const lanes_choice& expected, const std::string& what)
{
    EXPECT_EQ(md5_lanes_hook, expected.md5) << what;
    EXPECT_EQ(md4_lanes_hook, expected.md4) << what;
    EXPECT_EQ(md5_lanes_width, expected.width) << what;
    EXPECT_EQ(md4_lanes_width, expected.width) << what;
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

// Each answer of the lane query puts the widest form of this build that
// fits it behind both lane hooks, and says nothing.
TEST_F(Selection, EachLaneAnswerPicksTheWidestFormThatFits)
{
    for (int lanes : {1, 4, 8, 16}) {
        reset_lanes();
        testing::internal::CaptureStderr();
        apply_processor_lanes(lanes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "lanes " << lanes;
        expect_lanes(expected_lanes(lanes), "lanes " + std::to_string(lanes));
    }
}

// Without "-n" and "-nn" the run takes the widest form the query allows;
// with either, both engines keep the portable forms, one lane wide: the
// reference path. The messages stay those of the processor class alone.
TEST_F(Selection, LaneFormsFollowTheQueryUnlessDashNOrDashNn)
{
    const struct {
        int no_cpu_test;
        int no_386_code;
        bool lanes_chosen;
    } rows[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, false}};
    for (const auto& row : rows) {
        const std::string what =
            "-nn " + std::to_string(row.no_cpu_test) + ", -n " + std::to_string(row.no_386_code);
        md5_transform_hook = md5_transform;
        reset_lanes();
        testing::internal::CaptureStderr();
        select_transform(row.no_cpu_test, row.no_386_code);
        testing::internal::GetCapturedStderr();
        expect_lanes(expected_lanes(row.lanes_chosen ? processor_lanes() : 1), what);
    }
}

}  // namespace
