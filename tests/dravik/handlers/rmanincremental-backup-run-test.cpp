// RMAN incremental backups through the reply handlers: which full backups
// go to RMAN, what the request carries (the profile's settings, the stored
// catalogue password, every usable server and class), and RMAN's return
// code as the run's answer after the stop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dravik/handlers/rmanincremental-run-support.h"

namespace handlerstest {
namespace {

// ---- which backups go to RMAN ----

const std::string kDifferential =
    "INCREMENTAL DIFFERENTIAL\nINCREMENTAL_LEVEL 0\nINCREMENTAL_CHANNELS 3\nINCREMENTAL_CATALOG_USER rman\n"
    "INCREMENTAL_CATALOG_CONNECT_STRING catdb\n";
// The beginning of a plain backup request for the one file that startBackup adds; a change of that
// file name has to be made here too.
constexpr const char* kPlainBackup = "backup 0 files /db/a";

// One row of the table: profile settings plus backup words, and the request they must lead to.
// Empty words, {}, take the defaults of Words, which are NEW, FULL, FULL, ONLINE.
struct BranchCase {
    const char* name;
    std::string settings;
    Words words;
    const char* firstRequest;  // the beginning of the data mover's first request
};

// googletest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's bytes.
void PrintTo(const BranchCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanBranch : public RmanRun, public testing::WithParamInterface<BranchCase> {};

TEST_P(RmanBranch, OnlyANewFullOnlineBackupWithIncrementalSetGoesToRman)
{
    const BranchCase& c = GetParam();
    writeProfile(c.settings);
    startBackup(c.words);
    mMover->configOk();
    // Two lines are the one request and the closing stop, so a backup that went both to RMAN and
    // down the plain road would fail the count.
    const std::vector<std::string> lines = linesUntilStop();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines) << testing::PrintToString(mClientLog->mEvents.get());
    // rfind from position 0 tests only the beginning. The blank that ends the RMAN texts closes
    // the type number, so "type 1 " does not match a type 12.
    EXPECT_EQ(lines[0].rfind(c.firstRequest, 0), 0u) << lines[0];
    EXPECT_EQ(answer(), 0);
}

// Cumulative and Differential differ in the type sent, 1 against 2. The last four rows keep
// kSettings and change a single word of the request each, so a failing row names the condition
// that was lost.
INSTANTIATE_TEST_SUITE_P(
    Table, RmanBranch,
    testing::Values(BranchCase{"Cumulative", kSettings, {}, "rman backup C11___A0K1ABCDEF level 0 channels 3 type 1 "},
                    BranchCase{
                        "Differential", kDifferential, {}, "rman backup C11___A0K1ABCDEF level 0 channels 3 type 2 "},
                    BranchCase{"IncrementalNo", "INCREMENTAL NO\n", {}, kPlainBackup},
                    BranchCase{"IncrementalAbsent", "", {}, kPlainBackup},
                    BranchCase{"OldRequest", kSettings, {"OLD", "FULL", "FULL", "ONLINE"}, kPlainBackup},
                    BranchCase{"PartialBackup", kSettings, {"NEW", "PARTIAL", "FULL", "ONLINE"}, kPlainBackup},
                    BranchCase{"IncrementalMode", kSettings, {"NEW", "FULL", "INCR", "ONLINE"}, kPlainBackup},
                    BranchCase{"OfflineBackup", kSettings, {"NEW", "FULL", "FULL", "OFFLINE"}, kPlainBackup}),
    [](const testing::TestParamInfo<BranchCase>& info) { return std::string(info.param.name); });

// ---- the backup request and RMAN's answer ----

TEST_F(RmanRun, TheBackupRequestCarriesTheProfilesSettingsAndEveryUsableServerAndClass)
{
    writeProfile(kSettings);
    startBackup({});
    mMover->configOk();
    const std::vector<std::string> lines = linesUntilStop();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    // SRVB stands here twice because each usable class makes an entry of its own. Its class IDLE
    // and the whole of SRVC are left out, as readProfile does not mark them usable. The node
    // passwords are those set by readProfile, not the ones in the server-entry file.
    EXPECT_EQ(lines[0], std::string("rman backup ") + kBid + " level 0 channels 3 type 1 profile /p list /sap/list" +
                            " user rman password " + kCatalogPassword + " connect catdb options [ filesperset 4]" +
                            " servers SRVA/BACK/NODEA/pw-NODEA[] SRVB/BACK1/NODEB/pw-NODEB[ -asnode=PROXY]" +
                            " SRVB/BACK2/NODEB/pw-NODEB[ -asnode=PROXY]");
    EXPECT_EQ(answer(), 0);
    // The trace and the run's log show no catalogue password.
    for (const std::string& line : mClientLog->mEvents.get()) {
        EXPECT_EQ(line.find(kCatalogPassword), std::string::npos) << line;
    }
}

// The level goes into the profile and is expected back in the request. versionDelete says whether
// the run's answer must come with an attachment.
struct AnswerCase {
    const char* name;
    const char* level;
    int32_t rmanCode;
    bool versionDelete;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class RmanBackupAnswer : public RmanRun, public testing::WithParamInterface<AnswerCase> {};

TEST_P(RmanBackupAnswer, RmansCodeIsTheRunsAndOnlyASuccessfulLevelZeroDeletesVersions)
{
    const AnswerCase& c = GetParam();
    // kSettings does not serve here: its level is fixed and it has no MAX_VERSIONS.
    writeProfile(std::string("MAX_VERSIONS 2\nINCREMENTAL CUMULATIVE\nINCREMENTAL_LEVEL ") + c.level +
                 "\nINCREMENTAL_CATALOG_USER rman\nINCREMENTAL_CATALOG_CONNECT_STRING catdb\n");
    // The code is scripted before the run starts, since a request that finds no code waiting is
    // answered with 0.
    scriptRman({c.rmanCode});
    startBackup({});
    mMover->configOk();
    const std::vector<std::string> lines = linesUntilStop();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind(std::string("rman backup ") + kBid + " level " + c.level + " ", 0), 0u) << lines[0];
    EXPECT_EQ(answer(), c.rmanCode) << mAnswerFailure;
    EXPECT_EQ(mAnswerHadAttachment, c.versionDelete);
}

INSTANTIATE_TEST_SUITE_P(Table, RmanBackupAnswer,
                         testing::Values(AnswerCase{"LevelZero", "0", 0, true}, AnswerCase{"LevelOne", "1", 0, false},
                                         AnswerCase{"FailedLevelZero", "0", 2, false}),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A restore in the same state does reach RMAN, with an empty password; the backup ends before any
// request.
TEST_F(RmanRun, ABackupWithoutStoredCatalogPasswordIsRefusedBeforeRmanIsAsked)
{
    writeProfile(kSettings, nullptr);
    startBackup({});
    mMover->configOk();
    // linesUntilStop is no help here, because the data mover gets no line at all, not even the
    // stop. The test waits for the first client event and then for the server to end.
    ASSERT_TRUE(mClientLog->mEvents.waitForCount(1));
    mServer->join();
    EXPECT_TRUE(clientLogHas("VQM7554E")) << testing::PrintToString(mClientLog->mEvents.get());
    EXPECT_EQ(answer(), kNoAnswer);
    EXPECT_EQ(mMover->mLines.get(), std::vector<std::string>{});
}

}  // namespace
}  // namespace handlerstest
