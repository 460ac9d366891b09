// The transform selection: for each processor class and each setting of
// "-n" and "-nn", the messages on standard error and the transform behind
// md5_transform_hook afterwards.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "md5/md5.h"

namespace {

// Every test starts from the hook as a run starts, and leaves it so.
class Selection : public testing::Test {
protected:
    void SetUp() override
    {
        saved_hook_ = md5_transform_hook;
        md5_transform_hook = md5_transform;
    }
    void TearDown() override { md5_transform_hook = saved_hook_; }

private:
    md5_transform_function saved_hook_ = nullptr;
};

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

}  // namespace
