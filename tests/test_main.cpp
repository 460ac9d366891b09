// The main of every test program. It runs the tests as GoogleTest's own
// main does, and then looks at the skipped ones. A skip means that the
// machine lacks something a test needs (an oracle such as md5sum or
// OpenSSL's MD4, a time zone, a file system): outside CI the program exits
// with 77, which ctest shows as skipped; with CI=true, where the scripts
// install everything the tests use, it fails, so that CI cannot pass by
// skipping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const int skipped = testing::UnitTest::GetInstance()->skipped_test_count();
    if (status != 0 || skipped == 0)
        return status;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::strcmp(ci, "true") == 0) {
        std::fprintf(stderr, "CI=true: %d test%s skipped, which fails the run\n", skipped,
                     skipped == 1 ? " was" : "s were");
        return 1;
    }
    return 77;
}
