// The self-check as a unit: whatever its outcome, it leaves no descriptor
// open behind it.
#include <gtest/gtest.h>

#include <dirent.h>

#include "driver/driver.h"

namespace {

int open_descriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int count = 0;
    while (readdir(folder) != nullptr)
        count++;
    closedir(folder);
    return count;
}

TEST(SelfCheck, ClosesTheExecutable)
{
    const int before = open_descriptors();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/fd";
    // This test program carries no seal; the check still reads it whole.
    EXPECT_EQ(self_check(nullptr), check_unverifiable);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
