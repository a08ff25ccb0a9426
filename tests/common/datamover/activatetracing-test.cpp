// The trace file a front end asks for: opened only with a name and flags
// while tracing is off.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-cstring.h"
#include "library/thread/qel-defaulttrace.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

class ActivateTracing : public zarntest::ZarnTest {
protected:
    void TearDown() override
    {
        stopTrace();
        zarntest::ZarnTest::TearDown();
    }
    std::string path(const char* name) const { return mDir + "/" + name; }
};

TEST_F(ActivateTracing, NeedsANameAndFlags)
{
    activateTracing(QEL_CString(""), 0x400, 0);
    activateTracing(QEL_CString(path("no-flags.trace").c_str()), 0, 0);
    EXPECT_FALSE(std::filesystem::exists(path("no-flags.trace")));
    EXPECT_FALSE(traceOn.load());
    activateTracing(QEL_CString(path("run.trace").c_str()), 0x400, 1 << 20);
    EXPECT_TRUE(std::filesystem::exists(path("run.trace")));
    EXPECT_TRUE(traceOn.load());
    EXPECT_EQ(mpLog->numbers(), std::vector<int32_t>{461});
    // Tracing is on now: a second file is not opened.
    activateTracing(QEL_CString(path("second.trace").c_str()), 0x400, 0);
    EXPECT_FALSE(std::filesystem::exists(path("second.trace")));
}

TEST_F(ActivateTracing, FileThatCannotBeMadeIsAWarning)
{
    activateTracing(QEL_CString(path("missing/dir/run.trace").c_str()), 0x400, 0);
    EXPECT_EQ(mpLog->numbers(), std::vector<int32_t>{1016});
    EXPECT_FALSE(traceOn.load());
}

}  // namespace
