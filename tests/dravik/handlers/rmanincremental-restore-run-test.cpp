// RMAN incremental restores through the inquired handler: the stubs of one
// backup become one RMAN restore with data files apart from temporary
// files, and RMAN's return code is the run's answer after the stop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dravik/handlers/rmanincremental-run-support.h"

namespace handlerstest {
namespace {

// ---- the restore of stubs ----

struct RestoreCase {
    const char* name;
    const char* catalogPassword;
    int32_t rmanCode;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanRestore : public RmanRun, public testing::WithParamInterface<RestoreCase> {};

TEST_P(RmanRestore, StubsOfOneBackupBecomeOneRmanRestoreWhoseCodeIsTheRuns)
{
    const RestoreCase& c = GetParam();
    writeProfile(kSettings, c.catalogPassword);
    const std::string bid = kBid;
    mMover->storeStub("/db/a", bid + ":0");
    mMover->storeStub("/db/temp", bid + ":tmp");
    mMover->storeStub("/db/b", bid + ":1");
    // Only "tmp" itself marks a temporary file.
    mMover->storeStub("/db/c", bid + ":tmpx");
    scriptRman({c.rmanCode});
    startRestore(bid + " /db/a\n" + bid + " /db/temp\n" + bid + " /db/b\n" + bid + " /db/c\n");
    mMover->configOk();
    const std::vector<std::string> lines = linesUntilStop();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "inquiry files 4",
                         "rman restore " + bid + " user rman password " + (c.catalogPassword ? c.catalogPassword : "") +
                             " connect catdb channels 3 profile /p files /db/a /db/b /db/c temporary /db/temp",
                         "stop"}))
        << testing::PrintToString(mClientLog->mEvents.get());
    EXPECT_EQ(answer(), c.rmanCode);
}

INSTANTIATE_TEST_SUITE_P(Table, RmanRestore,
                         testing::Values(RestoreCase{"Restored", kCatalogPassword, 0},
                                         RestoreCase{"RmanFailed", kCatalogPassword, 2},
                                         RestoreCase{"NoStoredCatalogPassword", nullptr, 2}),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace handlerstest
