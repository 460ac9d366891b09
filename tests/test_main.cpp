// The main of every test program. It runs the tests as GoogleTest's own
// main does, and then looks at the skipped ones. A skip means that the
// machine lacks something a test needs (an oracle such as md5sum or
// OpenSSL's MD4, a time zone, a file system): outside CI the program exits
// with 77, which ctest shows as skipped; with CI=true, where the scripts
// install everything the tests use, a skipped test fails, so that CI
// cannot pass by skipping.
//
// ctest takes GoogleTest's mark of a skip in the output ("[  SKIPPED ]")
// for a skip whatever the exit status, so under CI the printer writes a
// skipped test as failed instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool under_ci()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// GoogleTest's printer, except where a test was skipped.
class ci_printer : public testing::TestEventListener {
public:
    explicit ci_printer(testing::TestEventListener* printer) : printer_(printer) {}

    void OnTestProgramStart(const testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
    void OnTestIterationStart(const testing::UnitTest& u, int i) override
    {
        printer_->OnTestIterationStart(u, i);
    }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override
    {
        printer_->OnEnvironmentsSetUpStart(u);
    }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    void OnTestCaseStart(const testing::TestCase& s) override { printer_->OnTestCaseStart(s); }
    void OnTestCaseEnd(const testing::TestCase& s) override { printer_->OnTestCaseEnd(s); }
#endif
    void OnTestStart(const testing::TestInfo& t) override { printer_->OnTestStart(t); }
    void OnTestDisabled(const testing::TestInfo& t) override { printer_->OnTestDisabled(t); }
    void OnTestPartResult(const testing::TestPartResult& r) override { printer_->OnTestPartResult(r); }
    void OnTestEnd(const testing::TestInfo& t) override
    {
        if (!t.result()->Skipped()) {
            printer_->OnTestEnd(t);
            return;
        }
        std::printf("[  FAILED  ] %s.%s: skipped, and with CI=true a skip is a failure\n",
                    t.test_suite_name(), t.name());
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override
    {
        printer_->OnEnvironmentsTearDownStart(u);
    }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override
    {
        printer_->OnEnvironmentsTearDownEnd(u);
    }
    void OnTestIterationEnd(const testing::UnitTest& u, int i) override
    {
        if (u.skipped_test_count() == 0) {
            printer_->OnTestIterationEnd(u, i);
            return;
        }
        std::printf("[==========] %d tests ran; these failed or were skipped:\n", u.test_to_run_count());
        for (int s = 0; s < u.total_test_suite_count(); s++) {
            const testing::TestSuite& suite = *u.GetTestSuite(s);
            for (int k = 0; k < suite.total_test_count(); k++) {
                const testing::TestInfo& t = *suite.GetTestInfo(k);
                if (t.should_run() && (t.result()->Failed() || t.result()->Skipped()))
                    std::printf("[  FAILED  ] %s.%s%s\n", t.test_suite_name(), t.name(),
                                t.result()->Skipped() ? " (skipped)" : "");
            }
        }
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

private:
    std::unique_ptr<testing::TestEventListener> printer_;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const bool ci = under_ci();
    if (ci) {
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
        if (printer != nullptr)
            listeners.Append(new ci_printer(printer));
    }
    const int status = RUN_ALL_TESTS();
    const int skipped = testing::UnitTest::GetInstance()->skipped_test_count();
    if (status != 0 || skipped == 0)
        return status;
    if (ci) {
        std::fprintf(stderr, "CI=true: %d test%s skipped, which fails the run\n", skipped,
                     skipped == 1 ? " was" : "s were");
        return 1;
    }
    return 77;
}
