// A restore through the reply handlers: the inquiry of the restore list, the
// restore messages per session that the supervisor hands out, the result
// lines that reach the client, and the run's code from the supervisor.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/profiles/qel-trevleprofile.h"
#include "tests/dravik/handlers/run-test-support.h"
#include "tests/dravik/handlers/stat-watch-test-support.h"
#include "tests/dravik/restore/restore-test-support.h"

namespace {

using handlerstest::RunTest;
using handlerstest::TestPara;

class RestoreRun : public RunTest {
protected:
    void startRestore(const std::string& list)
    {
        startRun([list](TestPara& planner) {
            planner.set_bi_function("restore");
            planner.editParameters().database_type = QEL_Para::DB_TREVLE;
            planner.editParameters().sessions = 1;
            planner.editParameters().input_text = QEL_CString(list.c_str());
            planner.readrestorefile();
            planner.addBrevikserver(server("SRVA", 1));
        });
    }
};

TEST_F(RestoreRun, AStoredFileIsRestoredAndTheRunEndsWithZero)
{
    mMover->store("/db/a", restoretest::key(restoretest::server("SRVA"), 1, 1, "obj", {}, QEL_RestoreInfo::kDiskMedia,
                                            QEL_WString(u"C11___A0K1ABCDEF")));
    startRestore("C11___A0K1ABCDEF /db/a");
    mMover->configOk();
    EXPECT_EQ(linesUntilStop(),
              (std::vector<std::string>{"inquiry files 1", "file information", "restore session 0 /db/a", "stop"}))
        << testing::PrintToString(mClientLog->mEvents.get()) << testing::PrintToString(mServerLog->mEvents.get())
        << testing::PrintToString(mRecording->mEvents.get());
    EXPECT_EQ(answer(), 0);
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"\n#RESTORED C11___A0K1ABCDEF /db/a\n"}));
}

TEST_F(RestoreRun, AFileNeverStoredIsNotFoundAndTheRunEndsWithTwo)
{
    startRestore("C11___A0K1ABCDEF /db/missing");
    mMover->configOk();
    EXPECT_EQ(linesUntilStop(), (std::vector<std::string>{"inquiry files 1", "file information", "stop"}));
    EXPECT_EQ(answer(), 2);
    EXPECT_EQ(resultLines(), (std::vector<std::string>{"\n#NOTFOUND /db/missing\n"}));
}

struct InquiryFirstCase {
    const char* name;
    const char* list;   // "{}" stands for the restore target's path
    bool inquiryFirst;  // the inquiry is on the wire when the target is looked at
    bool refused;       // the run ends without an answer to the init
};

void PrintTo(const InquiryFirstCase& c, std::ostream* os)
{
    *os << c.name;
}

class InquiryFirst : public RestoreRun, public testing::WithParamInterface<InquiryFirstCase> {};

// The data mover's inquiry of the store is the long step before a restore:
// the daemon resolves the destinations while it runs. A list the supervisor
// refuses never reaches the data mover.
TEST_P(InquiryFirst, LeavesBeforeTheDestinationsAreResolved)
{
    const InquiryFirstCase& c = GetParam();
    const std::string target = "/restore-target-of-the-inquiry-test/a";
    mMover->store("/db/a", restoretest::key(restoretest::server("SRVA"), 1, 1, "obj", {}, QEL_RestoreInfo::kDiskMedia,
                                            QEL_WString(u"C11___A0K1ABCDEF")));
    std::string list = c.list;
    for (size_t at = list.find("{}"); at != std::string::npos; at = list.find("{}")) {
        list.replace(at, 2, target);
    }
    startRestore(list);
    std::atomic<int32_t> looks{0};
    std::atomic<bool> inquirySent{false};
    {
        const handlerstest::StatWatch watch(target, [&] {
            if (looks++ == 0) {
                inquirySent = mpServerSocket->bytes().find("QEL_InquireMessage") != std::string::npos;
            }
        });
        mMover->configOk();
        EXPECT_EQ(answer(), c.refused ? kNoAnswer : 0);
    }
    // A refused list is refused as a whole: none of its destinations is
    // looked at.
    EXPECT_EQ(looks.load() > 0, !c.refused);
    EXPECT_EQ(inquirySent.load(), c.inquiryFirst);
    const std::vector<std::string> lines = mMover->mLines.get();
    const bool inquired = std::find(lines.begin(), lines.end(), "inquiry files 1") != lines.end() ||
                          std::find(lines.begin(), lines.end(), "inquiry files 2") != lines.end();
    EXPECT_EQ(inquired, c.inquiryFirst) << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, InquiryFirst,
    testing::Values(InquiryFirstCase{"OneFile", "C11___A0K1ABCDEF /db/a {}", true, false},
                    InquiryFirstCase{"AFileNamedTwice", "C11___A0K1ABCDEF /db/a {}\nC11___A0K1ABCDEG /db/a /x/a", false,
                                     true}),
    [](const testing::TestParamInfo<InquiryFirstCase>& info) { return std::string(info.param.name); });

// The files' modes of an answer follow its write: the session's next
// request does not wait for them. The last answer's modes still go before
// the stop, which ends the client's run.
TEST_F(RestoreRun, AnAnswersModesFollowTheNextRequestButPrecedeTheStop)
{
    const std::string dir = testing::TempDir() + "modes-after-the-write-" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string list;
    std::vector<std::string> targets;
    for (int32_t i = 0; i < 2; ++i) {
        const std::string name = "/db/f" + std::to_string(i);
        targets.push_back(dir + "/f" + std::to_string(i));
        std::ofstream(targets.back()) << "old";
        std::filesystem::permissions(targets.back(), std::filesystem::perms(0600));
        mMover->store(name, restoretest::key(restoretest::server("SRVA"), 1, 1 + i, "obj", {},
                                             QEL_RestoreInfo::kDiskMedia, QEL_WString(u"C11___A0K1ABCDEF")));
        list += "C11___A0K1ABCDEF " + name + " " + targets.back() + "\n";
    }
    mMover->reportModes(0100644);
    startRun([list](TestPara& planner) {
        planner.set_bi_function("restore");
        planner.editParameters().database_type = QEL_Para::DB_TREVLE;
        planner.editParameters().sessions = 1;
        planner.editParameters().input_text = QEL_CString(list.c_str());
        auto* pProfile = new QEL_TrevleProfile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
        pProfile->replaceParameter(QEL_CString("RESTORE_FILE_ATTRIBUTES"), {QEL_CString("YES")});
        planner.useProfile(pProfile);
        planner.readrestorefile();
        planner.addBrevikserver(server("SRVA", 1));
    });
    struct Look {
        int32_t writes;
        size_t requests;  // restore messages on the wire
    };
    // Written under the watch's lock; read once the watch has gone, which
    // takes that lock too.
    std::vector<Look> looks;
    {
        const handlerstest::StatWatch watch(
            dir + "/",
            [&] {
                const std::string bytes = mpServerSocket->bytes();
                size_t requests = 0;
                for (size_t at = bytes.find("QEL_TrevleRestoreMessage"); at != std::string::npos;
                     at = bytes.find("QEL_TrevleRestoreMessage", at + 1)) {
                    ++requests;
                }
                looks.push_back(Look{mpServerSocket->writes(), requests});
            },
            handlerstest::StatWatch::Look::LinkStatUnder);
        mMover->configOk();
        EXPECT_EQ(linesUntilStop().back(), "stop");
        EXPECT_EQ(answer(), 0);
    }
    ASSERT_EQ(looks.size(), 2u);
    // The first answer's write carried the second request before its modes.
    EXPECT_EQ(looks[0].requests, 2u);
    // Nothing left between the two looks: the last answer's write (its
    // line and the stop) waits for its modes.
    EXPECT_EQ(looks[1].writes, looks[0].writes);
    for (const std::string& target : targets) {
        EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::mask,
                  std::filesystem::perms(0644))
            << target;
    }
    std::filesystem::remove_all(dir);
}

struct RestoreSendsCase {
    const char* name;
    int32_t files;
    int32_t writes;  // the daemon's writes from the configuration's reply on
};

void PrintTo(const RestoreSendsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreSends : public RestoreRun, public testing::WithParamInterface<RestoreSendsCase> {};

// Each restore answer makes the daemon send the file's result line and the
// session's next restore message, or the stop with the init's answer: one
// write, where each was one of its own.
TEST_P(RestoreSends, AreOneWriteAnAnswer)
{
    const RestoreSendsCase& c = GetParam();
    std::string list;
    std::vector<std::string> expected;
    for (int32_t i = 0; i < c.files; ++i) {
        const std::string name = "/db/f" + std::to_string(i);
        mMover->store(name, restoretest::key(restoretest::server("SRVA"), 1, 1 + i, "obj", {},
                                             QEL_RestoreInfo::kDiskMedia, QEL_WString(u"C11___A0K1ABCDEF")));
        list += "C11___A0K1ABCDEF " + name + "\n";
        expected.push_back("\n#RESTORED C11___A0K1ABCDEF " + name + "\n");
    }
    startRestore(list);
    // Everything before the configuration's reply has been written once the
    // answer of a sync is back; the sync at the end adds its own answer.
    mClient->sync();
    const int32_t before = mpServerSocket->writes();
    mMover->configOk();
    EXPECT_EQ(linesUntilStop().back(), "stop");
    EXPECT_EQ(answer(), 0);
    mClient->sync();
    EXPECT_EQ(mpServerSocket->writes() - before, c.writes);
    // The supervisor's order, not the list's.
    std::vector<std::string> lines = resultLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, RestoreSends,
                         // Without the hold: 7 and 13.
                         testing::Values(RestoreSendsCase{"OneFile", 1, 6}, RestoreSendsCase{"FourFiles", 4, 9}),
                         [](const testing::TestParamInfo<RestoreSendsCase>& info) {
                             return std::string(info.param.name);
                         });

struct IncrementalCase {
    const char* name;
    const char* list;
    std::vector<std::pair<std::string, std::string>> stubs;
    const char* refusal;
};

void PrintTo(const IncrementalCase& c, std::ostream* os)
{
    *os << c.name;
}

class IncrementalRefused : public RestoreRun, public testing::WithParamInterface<IncrementalCase> {};

TEST_P(IncrementalRefused, BeforeAnythingIsSent)
{
    const IncrementalCase& c = GetParam();
    for (const auto& [name, objectKey] : c.stubs) {
        mMover->storeStub(name, objectKey);
    }
    startRestore(c.list);
    mMover->configOk();
    // The refusal reaches the client's log; the connection then closes, and
    // no restore message went out.
    ASSERT_TRUE(mClientLog->mEvents.waitForCount(1));
    EXPECT_EQ(mClientLog->mEvents.get()[0].substr(0, 8), c.refusal)
        << testing::PrintToString(mClientLog->mEvents.get());
    mServer->join();
    EXPECT_EQ(answer(), kNoAnswer);
    EXPECT_EQ(mMover->mLines.get(), (std::vector<std::string>{"inquiry files 1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, IncrementalRefused,
    testing::Values(IncrementalCase{"TwoBackups",
                                    "C11___A0K1ABCDEF /db/a",
                                    {{"/db/a", "C11___A0K1ABCDEF:stub"}, {"/db/b", "C11___B0K1ABCDEF:stub"}},
                                    "VQM7555E"},
                    IncrementalCase{"RedirectedRestore",
                                    "C11___A0K1ABCDEF /db/a /elsewhere",
                                    {{"/db/a", "C11___A0K1ABCDEF:stub"}},
                                    "VQM7556E"}),
    [](const testing::TestParamInfo<IncrementalCase>& info) { return std::string(info.param.name); });

}  // namespace
