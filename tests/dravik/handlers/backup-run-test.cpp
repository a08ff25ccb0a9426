// Backup runs through the reply handlers against a scripted data mover:
// streams per session, a failed stream retried under its index, replies
// after the stop, the init answered at the stop reply, and the server
// infos of a HANA log backup with two copies.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/numbered/stop-ok-message.h"
#include "tests/dravik/handlers/run-test-support.h"

namespace {

using handlerstest::RunTest;
using handlerstest::TestPara;

struct BackupCase {
    const char* name;
    int32_t sessions;
    std::vector<std::string> files;
    std::deque<bool> failures;  // per backup message, in order
    const char* asNode;
    std::vector<std::string> lines;
    int32_t rc;
};

void PrintTo(const BackupCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupRun : public RunTest, public testing::WithParamInterface<BackupCase> {};

TEST_P(BackupRun, SendsTheStreamsAndAnswersTheInitAtTheStop)
{
    const BackupCase& c = GetParam();
    mMover->script(c.failures);
    startRun([&c](TestPara& planner) {
        planner.set_bi_function("backup");
        planner.set_bi_caller("BRBACKUP");
        planner.editParameters().database_type = QEL_Para::DB_TREVLE;
        planner.set_bid(QEL_WString("C11___A0K1ABCDEF"));
        planner.editParameters().sessions = c.sessions;
        planner.editParameters().multiplexing = 1;
        planner.addBrevikserver(server("SRV1", 3, false, c.asNode));
        addFiles(planner, c.files);
    });
    mMover->configOk();
    EXPECT_EQ(linesUntilStop(), c.lines);
    EXPECT_EQ(answer(), c.rc);
}

INSTANTIATE_TEST_SUITE_P(Streams, BackupRun,
                         testing::Values(BackupCase{"EmptyListStopsAtOnce", 2, {}, {}, nullptr, {"stop"}, 2},
                                         BackupCase{"MoreSessionsThanFiles",
                                                    3,
                                                    {"/db/a"},
                                                    {},
                                                    nullptr,
                                                    {"backup 0 files /db/a servers SRV1/SRV1_MC[]", "stop"},
                                                    0},
                                         BackupCase{"TwoSessionsTwoFiles",
                                                    2,
                                                    {"/db/a", "/db/b"},
                                                    {},
                                                    nullptr,
                                                    {"backup 0 files /db/a servers SRV1/SRV1_MC[]",
                                                     "backup 1 files /db/b servers SRV1/SRV1_MC[]", "stop"},
                                                    0},
                                         BackupCase{"FailedStreamKeepsItsIndex",
                                                    1,
                                                    {"/db/a", "/db/b"},
                                                    {true},
                                                    nullptr,
                                                    {"backup 0 files /db/a servers SRV1/SRV1_MC[]",
                                                     "backup 0 files /db/a servers SRV1/SRV1_MC[]",
                                                     "backup 1 files /db/b servers SRV1/SRV1_MC[]", "stop"},
                                                    0},
                                         BackupCase{
                                             "ProxyNodeOption",
                                             1,
                                             {"/db/a"},
                                             {},
                                             "PROXY",
                                             {"backup 0 files /db/a servers SRV1/SRV1_MC[ -asnode=PROXY]", "stop"},
                                             0}),
                         [](const testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

struct SendsCase {
    const char* name;
    int32_t files;
    int32_t multiplexing;
    int32_t writes;  // the daemon's writes from the configuration's reply on
};

void PrintTo(const SendsCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamSends : public RunTest, public testing::WithParamInterface<SendsCase> {};

// What a stream's reply makes the daemon send (a result line per file, then
// the next stream or the stop with the init's answer) leaves in one write.
TEST_P(StreamSends, AreOneWriteAReply)
{
    const SendsCase& c = GetParam();
    std::vector<std::string> files;
    for (int32_t i = 0; i < c.files; ++i) {
        files.push_back("/db/f" + std::to_string(i));
    }
    startRun([&](TestPara& planner) {
        planner.set_bi_function("backup");
        planner.set_bi_caller("BRBACKUP");
        planner.editParameters().database_type = QEL_Para::DB_TREVLE;
        planner.set_bid(QEL_WString("C11___A0K1ABCDEF"));
        planner.editParameters().sessions = 1;
        planner.editParameters().multiplexing = c.multiplexing;
        planner.addBrevikserver(server("SRV1", 1));
        addFiles(planner, files);
    });
    // Everything before the configuration's reply has been written once the
    // answer of a sync is back; the sync at the end adds its own answer.
    mClient->sync();
    const int32_t before = mpServerSocket->writes();
    mMover->configOk();
    EXPECT_EQ(linesUntilStop().back(), "stop");
    EXPECT_EQ(answer(), 0);
    mClient->sync();
    EXPECT_EQ(mpServerSocket->writes() - before, c.writes);
    EXPECT_EQ(resultLines().size(), size_t(c.files));
}

INSTANTIATE_TEST_SUITE_P(Multiplexed, StreamSends,
                         // The first stream, one write a reply, the sync's answer; a
                         // result line each was a write of its own (12, 13, 9).
                         testing::Values(SendsCase{"OneStreamOfEight", 8, 8, 4}, SendsCase{"TwoStreamsOfFour", 8, 4, 5},
                                         SendsCase{"OneFileAStream", 3, 1, 6}),
                         [](const testing::TestParamInfo<SendsCase>& info) { return std::string(info.param.name); });

TEST_F(RunTest, RepliesAfterTheStopAreIgnoredAndTheInitIsAnsweredOnce)
{
    startRun([](TestPara& planner) {
        planner.set_bi_function("backup");
        planner.editParameters().database_type = QEL_Para::DB_TREVLE;
        planner.editParameters().sessions = 1;
        planner.addBrevikserver(server("SRV1", 1));
        addFiles(planner, {"/db/a"});
    });
    mMover->configOk();
    const std::vector<std::string> lines = linesUntilStop();
    EXPECT_EQ(answer(), 0);
    Backup_OK_Message late;
    late.setIdx(0);
    mClient->postMessage(late);
    mMover->configOk();
    Stop_OK_Message secondStop;
    mClient->postMessage(secondStop);
    // Everything sent before has been handled once this returns.
    mClient->sync();
    EXPECT_EQ(mMover->mLines.get(), lines);
}

TEST_F(RunTest, HanaLogBackupWithTwoCopiesGetsOneServerInfoPerCopy)
{
    startRun([](TestPara& planner) {
        planner.set_bi_function("backup");
        planner.set_bi_backup("ARCHIVE");
        // Log backups take the archive classes.
        planner.set_bi_caller("BRARCHIVE");
        planner.editParameters().database_type = QEL_Para::DB_HANA;
        planner.editParameters().sessions = 1;
        planner.editParameters().redologs = 2;
        planner.addBrevikserver(server("SRV1", 1, true));
        planner.addBrevikserver(server("SRV2", 1, true));
        planner.getBrevikservers()[0]->getArchiveMgmtClasses()[0].copy = 1;
        planner.getBrevikservers()[1]->getArchiveMgmtClasses()[0].copy = 2;
        addFiles(planner, {"/log/1"});
        planner.setNumFiles(2);
    });
    mMover->configOk();
    const std::vector<std::string> lines = linesUntilStop();
    ASSERT_FALSE(lines.empty()) << testing::PrintToString(mClientLog->mEvents.get());
    EXPECT_EQ(lines[0], "backup 0 files /log/1 servers SRV1/SRV1_MC[] SRV2/SRV2_MC[]");
    answer();
}

}  // namespace

namespace {

// The init's answer carries the version-delete instruction only where the
// run asks for versions and did not fail; a SAP HANA run never carries one.
struct VersionDeleteCase {
    const char* name;
    int32_t databaseType;
    bool versioning;
    bool emptyList;  // a run with nothing to save ends with 2
    int32_t rc;
    bool attachment;
};

void PrintTo(const VersionDeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionDeleteAnswer : public handlerstest::RunTest, public testing::WithParamInterface<VersionDeleteCase> {};

TEST_P(VersionDeleteAnswer, OnlyASuccessfulVersionedRunCarriesTheInstruction)
{
    const VersionDeleteCase& c = GetParam();
    startRun([&c](handlerstest::TestPara& planner) {
        planner.set_bi_function("backup");
        planner.editParameters().database_type = c.databaseType;
        planner.editParameters().sessions = 1;
        planner.editParameters().versioning = c.versioning;
        planner.addBrevikserver(server("SRV1", 1));
        if (!c.emptyList) {
            addFiles(planner, {"/db/a"});
        }
    });
    mMover->configOk();
    linesUntilStop();
    EXPECT_EQ(answer(), c.rc) << mAnswerFailure;
    EXPECT_EQ(mAnswerHadAttachment, c.attachment);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionDeleteAnswer,
    testing::Values(VersionDeleteCase{"VersionedBackup", QEL_Para::DB_TREVLE, true, false, 0, true},
                    VersionDeleteCase{"WithoutVersioning", QEL_Para::DB_TREVLE, false, false, 0, false},
                    VersionDeleteCase{"FailedRun", QEL_Para::DB_TREVLE, true, true, 2, false},
                    VersionDeleteCase{"HanaBackup", QEL_Para::DB_HANA, true, false, 0, false}),
    [](const testing::TestParamInfo<VersionDeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
