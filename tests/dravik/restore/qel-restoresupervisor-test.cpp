/*
 * Drives QEL_RestoreSupervisor through restores held entirely in memory: a fixture enters a file
 * list, feeds in inquiry locations, and answers each restore message with a chosen status. The
 * required order is list, locations, addInquiredData, a message request, then the answer; calls
 * out of that order are expected to raise 9211. Recording handlers write to one shared log, so the
 * tests compare what the supervisor reported with the messages it handed out, its return values
 * and its state. The last test runs two sessions on separate threads against one supervisor.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "dravik/restore/restore-test-support.h"

using namespace restoretest;

namespace {

// The two servers differ in their first argument alone. Tests that look a server up by text repeat
// these names literally, so a changed name must be changed there too.
const QEL_ServerInfo kOne = server("ONE@HOST", "MC1");
const QEL_ServerInfo kTwo = server("TWO@HOST", "MC1");

// A supervisor with recording handlers, a restore list and an inquiry.
class Restore {
public:
    // The verdicts go to the retry handler and falseFrom to the operations handler. With the
    // default -1 the tests expect the operations handler never to end a restore; EndingsOfAFile
    // passes 1 to make it do so.
    explicit Restore(std::vector<int32_t> verdicts = {}, int32_t falseFrom = -1)
    {
        QEL_OnlyPointer<QEL_RestoreSupervisor::OperationsHandler> operations(new RecordingOperations(&mLog, falseFrom));
        QEL_OnlyPointer<QEL_RestoreSupervisor::RetryHandler> retry(new ScriptedRetry(&mLog, std::move(verdicts)));
        mpSupervisor->setOperationsHandler(operations);
        mpSupervisor->setRetryHandler(retry);
    }
    // Enters the files under one backup key, each with the destination "/restore/" plus its name.
    // An empty list is passed on too, as a count of 0 with a data pointer that may be null.
    void list(const std::vector<const char*>& files)
    {
        std::vector<Record> records;
        for (const char* pName : files) {
            records.push_back(Record{QEL_WString(pName), kBid, QEL_WString("/restore/") + QEL_WString(pName)});
        }
        mpSupervisor->addInquireData(records.data(), static_cast<int32_t>(records.size()));
    }
    // Collects locations in mInquired; the supervisor sees none of them until the test calls
    // addInquiredData. Calling this twice for one file gives that file two locations, which is how
    // the tests set up a second copy.
    void found(const char* pFile, const QEL_MuxKey& location)
    {
        mInquired.addLocation(QEL_DataKey(QEL_WString(pFile), kBid), location, 10.0);
    }
    static std::vector<std::string> files(const QEL_RestoreMessage& message)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < message.getDataKeys().size(); ++i) {
            out.push_back(message.getDataKey(i).getFileName().toAscii().data());
        }
        // Sorted so that callers can compare with a literal list whatever order the message holds
        // its keys in.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every file of the message with one status, and the object's result
    // when a file failed.
    bool answer(const QEL_RestoreMessage& message, int32_t status, int32_t stopFlag = 0, bool forbid = false)
    {
        // The result is true when files still wait to be requested, not when the restore is
        // unfinished: if the last open file is in flight with another session, the tests expect
        // false here while isFinished() is false as well.
        QEL_RestoreResponseMessage response;
        response.setSessionIndex(message.getSessionIndex());
        response.setStopFlag(stopFlag);
        for (int32_t i = 0; i < message.getDataKeys().size(); ++i) {
            // A copy, so the forbidden flag travels in the response and the message under test
            // stays unchanged.
            QEL_DataKey key = message.getDataKey(i);
            key.setRetriesForbidden(forbid);
            response.putFileResult(key, status);
        }
        // The location status is 5 whatever the file status, which keeps the two apart in the log:
        // "check copy 1 status 5" comes from here, while the 1 in "failed f1 1" is the file
        // status. The first object of the message is the one that gets it.
        if (status != 0) {
            response.putLocationResult(message.getMuxKey(0), 5);
        }
        return mpSupervisor->handleRestoreResponse(response);
    }

    // The handlers receive this log's address, so it is declared before the supervisor and
    // therefore destroyed after it.
    std::vector<std::string> mLog;
    std::unique_ptr<QEL_RestoreSupervisor> mpSupervisor = std::make_unique<QEL_RestoreSupervisor>(1);
    // Bound to the object above, so it has to stay declared after mpSupervisor.
    QEL_RestoreSupervisor& mSupervisor = *mpSupervisor;
    QEL_InquiredMessage mInquired;
};

}  // namespace

// f1 and f2 share one object on the first server and should travel in one message; f3 is alone on
// the second. Both messages are fetched before either is answered, so two sessions are open at
// once.
TEST(RestoreSupervisor, ThreeFilesOnTwoServersOverTwoSessions)
{
    Restore r;
    r.list({"f1", "f2", "f3"});
    r.found("f1", key(kOne, 0, 1, "objone"));
    r.found("f2", key(kOne, 0, 1, "objone"));
    r.found("f3", key(kTwo, 0, 2, "objtwo"));
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    std::vector<std::string> servers;
    QEL_RestoreSupervisor::ServerIterator iter = r.mSupervisor.getServerIterator();
    while (iter.next()) {
        servers.push_back(iter.current().getServerName().toAscii().data());
    }
    std::sort(servers.begin(), servers.end());
    EXPECT_EQ(servers, (std::vector<std::string>{"ONE@HOST", "TWO@HOST"}));

    QEL_OnlyPointer<QEL_RestoreMessage> first = r.mSupervisor.getRestoreMessageForServer(kOne);
    QEL_OnlyPointer<QEL_RestoreMessage> second = r.mSupervisor.getRestoreMessageForServer(kTwo);
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(Restore::files(*first), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(Restore::files(*second), std::vector<std::string>{"f3"});
    // Session indexes follow the order of the requests: kOne asked first and gets 0, kTwo gets 1.
    EXPECT_EQ(first->getSessionIndex(), 0);
    EXPECT_EQ(second->getSessionIndex(), 1);
    EXPECT_EQ(first->getMuxKey(0).getServerInfo(), kOne);
    // The order of a message's keys is the hash set's, so each key is
    // checked against its own file name.
    for (int32_t i = 0; i < first->getDataKeys().size(); ++i) {
        // The std::string on the right makes this a comparison of text and not of two pointers.
        EXPECT_EQ(QEL_TrevleRestoreMessage::asTrevleRestoreMessage(*first)
                      .getDestination(first->getDataKey(i))
                      .toAscii()
                      .data(),
                  std::string("/restore/") + first->getDataKey(i).getFileName().toAscii().data());
    }
    EXPECT_EQ(r.mSupervisor.getServerInfo(1), kTwo);
    // Index 9 was never given to a session, and the lookup raises instead of returning an empty
    // server.
    EXPECT_EQ(raised([&] { r.mSupervisor.getServerInfo(9); }), 9201);
    // A third session on the first server finds nothing waiting.
    EXPECT_EQ(r.mSupervisor.getRestoreMessageForServer(kOne).get(), nullptr);

    // False although the restore goes on: f3 is already out with session 1, so nothing is left to
    // request. The outcome cannot be asked for until that session has answered too.
    EXPECT_FALSE(r.answer(*first, 0));
    EXPECT_FALSE(r.mSupervisor.isFinished());
    EXPECT_EQ(raised([&] { r.mSupervisor.wasSuccessful(); }), 9211);
    EXPECT_FALSE(r.answer(*second, 0));
    EXPECT_TRUE(r.mSupervisor.isFinished());
    EXPECT_TRUE(r.mSupervisor.wasSuccessful());
    std::vector<std::string> log = r.mLog;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"restored f1", "restored f2", "restored f3"}));
}

// f1 exists in copy 1 alone and f2 in copy 2 alone, so one server must be read in two passes. The
// first message may carry f1 only, and the answer to it reports more work because f2 still waits.
TEST(RestoreSupervisor, SecondCopyServesWhatTheFirstCannot)
{
    Restore r;
    r.list({"f1", "f2"});
    r.found("f1", key(kOne, 1, 1, "first"));
    r.found("f2", key(kOne, 2, 1, "second"));
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    EXPECT_EQ(r.mSupervisor.getHighestCopyNumber(), 2);
    QEL_OnlyPointer<QEL_RestoreMessage> first = r.mSupervisor.getRestoreMessageForServer(kOne);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(Restore::files(*first), std::vector<std::string>{"f1"});
    EXPECT_EQ(first->getMuxKey(0).getCopyNumber(), 1);
    EXPECT_TRUE(r.answer(*first, 0));
    // The same session carries on: index 0 stays with its server, and the request now yields the
    // file from copy 2.
    QEL_OnlyPointer<QEL_RestoreMessage> next = r.mSupervisor.getRestoreMessageForSession(0);
    ASSERT_NE(next.get(), nullptr);
    EXPECT_EQ(r.mSupervisor.getActiveCopyNumber(), 2);
    EXPECT_EQ(Restore::files(*next), std::vector<std::string>{"f2"});
    EXPECT_EQ(next->getMuxKey(0).getCopyNumber(), 2);
    // Past the highest copy the first comes again.
    r.mSupervisor.changeActiveLogCopy();
    EXPECT_EQ(r.mSupervisor.getActiveCopyNumber(), 1);
    // Goes from 1 back to 2 while f2 is still in flight, and the answer below must be accepted all
    // the same.
    r.mSupervisor.changeActiveLogCopy();
    EXPECT_EQ(r.mSupervisor.getActiveCopyNumber(), 2);
    EXPECT_FALSE(r.answer(*next, 0));
    EXPECT_TRUE(r.mSupervisor.wasSuccessful());
}

// One file fails with status 1 and the scripted verdict decides what follows. Verdicts 0 and 1
// keep the file on the same copy; verdict 2 gives the copy up, and the file fails only if no other
// copy holds it.
TEST(RestoreSupervisor, RetryVerdicts)
{
    struct Case {
        const char* name;
        std::vector<int32_t> verdicts;
        bool twoCopies;
        bool more;
        // In call order, unlike the sorted logs elsewhere; with a single file the order is fixed.
        std::vector<std::string> log;
        int32_t copyAfter;
    };
    // Verdict 2 shows the difference a second copy makes. With one copy, f1 is logged as failed
    // and the active copy stays 1. With two, there is neither a "retried" nor a "failed" line:
    // copy 1 is abandoned, the active copy becomes 2 and f1 waits again.
    const std::vector<Case> cases = {
        {"reuse now", {0}, false, true, {"check copy 1 status 5", "retried f1 1"}, 1},
        {"reuse later", {1}, false, true, {"check copy 1 status 5", "retried f1 1"}, 1},
        {"reuse never, no other copy",
         {2},
         false,
         false,
         {"check copy 1 status 5", "abandoned copy 1", "failed f1 1"},
         1},
        {"reuse never, second copy", {2}, true, true, {"check copy 1 status 5", "abandoned copy 1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restore r(c.verdicts);
        r.list({"f1"});
        r.found("f1", key(kOne, 1, 1, "first"));
        if (c.twoCopies) {
            r.found("f1", key(kOne, 2, 1, "second"));
        }
        ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
        QEL_OnlyPointer<QEL_RestoreMessage> message = r.mSupervisor.getRestoreMessageForServer(kOne);
        ASSERT_NE(message.get(), nullptr);
        EXPECT_EQ(r.answer(*message, 1), c.more);
        EXPECT_EQ(r.mLog, c.log);
        // Checked before the next request, so the switch to the other copy has to happen while the
        // response is handled.
        EXPECT_EQ(r.mSupervisor.getActiveCopyNumber(), c.copyAfter);
        if (!c.more) {
            EXPECT_TRUE(r.mSupervisor.isFinished());
            EXPECT_FALSE(r.mSupervisor.wasSuccessful());
            continue;
        }
        // The next message reads the same object again, or the other copy.
        QEL_OnlyPointer<QEL_RestoreMessage> again = r.mSupervisor.getRestoreMessageForSession(0);
        ASSERT_NE(again.get(), nullptr);
        EXPECT_EQ(Restore::files(*again), std::vector<std::string>{"f1"});
        EXPECT_EQ(again->getMuxKey(0).getCopyNumber(), c.copyAfter);
        // Status 0 adds no location result, so one scripted verdict is enough for both answers.
        // The earlier failure must not count against the final outcome.
        EXPECT_FALSE(r.answer(*again, 0));
        EXPECT_TRUE(r.mSupervisor.wasSuccessful());
    }
}

// Only the first server's message is requested and answered. f3 stays unrequested on the second
// server, which shows whether an ending concerns the answered files alone or the whole restore.
TEST(RestoreSupervisor, EndingsOfAFile)
{
    struct Case {
        const char* name;
        int32_t status;
        int32_t stopFlag;
        bool forbid;
        int32_t falseFrom;
        std::vector<std::string> log;  // sorted
        bool finished;
    };
    // The number after a failed file is its reason: 1 is the status from the response, 2 marks
    // files given up because the restore was ended early. The forbidden rows expect no "check
    // copy" line although the answer carries a location status, so the retry handler is not
    // consulted for them.
    const std::vector<Case> cases = {
        {"retries forbidden", 1, 0, true, -1, {"failed f1 1", "failed f2 1"}, false},
        {"forbidden file ignores the stop flag", 1, 1, true, -1, {"failed f1 1", "failed f2 1"}, false},
        {"stop flag fails the open files", 0, 1, false, -1, {"failed f3 2", "restored f1", "restored f2"}, true},
        {"handler answers false", 0, 0, false, 1, {"failed f3 2", "restored f1", "restored f2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restore r({}, c.falseFrom);
        r.list({"f1", "f2", "f3"});
        r.found("f1", key(kOne, 0, 1, "objone"));
        r.found("f2", key(kOne, 0, 1, "objone"));
        r.found("f3", key(kTwo, 0, 2, "objtwo"));
        ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
        QEL_OnlyPointer<QEL_RestoreMessage> message = r.mSupervisor.getRestoreMessageForServer(kOne);
        ASSERT_NE(message.get(), nullptr);
        // Here the result and isFinished() are exact opposites because no other message is in
        // flight; with a second open session they would not be.
        const bool more = r.answer(*message, c.status, c.stopFlag, c.forbid);
        std::vector<std::string> log = r.mLog;
        std::sort(log.begin(), log.end());
        EXPECT_EQ(log, c.log);
        // f3 on the other server is still waiting unless the restore ended.
        EXPECT_EQ(more, !c.finished);
        EXPECT_EQ(r.mSupervisor.isFinished(), c.finished);
    }
}

// A listed file that the inquiry did not find is reported as failed inside addInquiredData, before
// any message exists. The other file is still restored, but one failed file is enough to make the
// whole restore unsuccessful.
TEST(RestoreSupervisor, FileWithoutLocationFailsWithReasonZero)
{
    Restore r;
    r.list({"f1", "lost"});
    r.found("f1", key(kOne, 0, 1, "objone"));
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    EXPECT_EQ(r.mLog, std::vector<std::string>{"failed lost 0"});
    QEL_OnlyPointer<QEL_RestoreMessage> message = r.mSupervisor.getRestoreMessageForServer(kOne);
    ASSERT_NE(message.get(), nullptr);
    EXPECT_FALSE(r.answer(*message, 0));
    EXPECT_FALSE(r.mSupervisor.wasSuccessful());
}

TEST(RestoreSupervisor, RefusedLists)
{
    // A duplicate name in the list leaves the supervisor collecting.
    Restore twice;
    EXPECT_EQ(raised([&] { twice.list({"f1", "f2", "f1"}); }), 1024);
    EXPECT_EQ(twice.mSupervisor.getState(), QEL_RestoreSupervisor::COLLECTING);

    // A refusal during addInquiredData is final, unlike the duplicate above: the state stays BUSY,
    // and later requests raise 9211 instead of repeating 9206.
    Restore twoBackups;
    twoBackups.list({"f1"});
    twoBackups.found("f1", key(kOne, 0, 1, "objone"));
    twoBackups.found("f1", key(kTwo, 0, 1, "objtwo", {}, QEL_RestoreInfo::kDiskMedia, QEL_WString("ZZZZZZZZZZZZZZZZ")));
    EXPECT_EQ(raised([&] { twoBackups.mSupervisor.addInquiredData(twoBackups.mInquired); }), 9206);
    EXPECT_EQ(twoBackups.mSupervisor.getState(), QEL_RestoreSupervisor::BUSY);
    EXPECT_EQ(raised([&] { twoBackups.mSupervisor.getRestoreMessageForServer(kOne); }), 9211);
    EXPECT_EQ(raised([&] { twoBackups.mSupervisor.wasSuccessful(); }), 9211);
}

struct CheckedListCase {
    const char* name;
    std::vector<const char*> held;  // entered before the list is checked
    std::vector<const char*> list;
    // The expected exception number, or 0 when the check is to pass.
    int32_t raised;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failing case would be printed as raw bytes.
void PrintTo(const CheckedListCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckedList : public testing::TestWithParam<CheckedListCase> {};

// The daemon checks the list before it sends the inquiry and enters the list
// while the inquiry runs: the check alone must refuse what the entering
// would, and enter nothing.
TEST_P(CheckedList, IsRefusedAsAWholeBeforeAnyFileIsEntered)
{
    const CheckedListCase& c = GetParam();
    Restore r;
    r.list(c.held);
    // Built just as Restore::list builds them, but handed to the check, which must not store them.
    std::vector<Record> records;
    for (const char* pName : c.list) {
        records.push_back(Record{QEL_WString(pName), kBid, QEL_WString("/restore/") + QEL_WString(pName)});
    }
    EXPECT_EQ(raised([&] { r.mSupervisor.checkInquireData(records.data(), static_cast<int32_t>(records.size())); }),
              c.raised);
    for (const char* pName : c.list) {
        QEL_WString destination;
        // Searching for a std::string compares text rather than pointers. Names held beforehand
        // must still be found and the others must not, even when the check passes: for
        // "HeldAlready", f1 is found and f2 is not.
        const bool held = std::find(c.held.begin(), c.held.end(), std::string(pName)) != c.held.end();
        EXPECT_EQ(r.mSupervisor.findDestination(QEL_WString(pName), destination), held) << pName;
    }
    EXPECT_EQ(r.mSupervisor.getState(), QEL_RestoreSupervisor::COLLECTING);
}

// The names become part of the test names, so they must be unique and free of spaces, unlike the
// trace texts in the other tables.
INSTANTIATE_TEST_SUITE_P(
    Lists, CheckedList,
    testing::Values(CheckedListCase{"EachOnce", {}, {"f1", "f2", "f3"}, 0},
                    CheckedListCase{"NamedTwice", {}, {"f1", "f2", "f1"}, 1024},
                    CheckedListCase{"NamedTwiceInARow", {}, {"f2", "f2"}, 1024},
                    CheckedListCase{"HeldAlready", {"f1"}, {"f2", "f1"}, 1024},
                    CheckedListCase{"EmptyList", {"f1"}, {}, 0}),
    [](const testing::TestParamInfo<CheckedListCase>& info) { return std::string(info.param.name); });

TEST(RestoreSupervisor, CallsInTheWrongState)
{
    Restore r;
    r.list({"f1"});
    // The list is entered but no inquiry has been added, so these five calls come too early.
    EXPECT_EQ(raised([&] { r.mSupervisor.getRestoreMessageForServer(kOne); }), 9211);
    EXPECT_EQ(raised([&] { r.mSupervisor.getServerIterator(); }), 9211);
    EXPECT_EQ(raised([&] { r.mSupervisor.getSessionIndexForServer(QEL_WString("ONE@HOST")); }), 9211);
    EXPECT_EQ(raised([&] { r.mSupervisor.handleRestoreResponse(QEL_RestoreResponseMessage()); }), 9211);
    EXPECT_EQ(raised([&] { r.mSupervisor.wasSuccessful(); }), 9211);
    r.found("f1", key(kOne, 0, 1, "objone"));
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    // Once the inquiry is in, neither a second one nor a further list is accepted.
    EXPECT_EQ(raised([&] { r.mSupervisor.addInquiredData(r.mInquired); }), 9211);
    EXPECT_EQ(raised([&] { r.list({"f2"}); }), 9211);
    // A name with no session gives -1 and not an exception, so callers have to test the result.
    // The known server already has index 0 although no message has been requested.
    EXPECT_EQ(r.mSupervisor.getSessionIndexForServer(QEL_WString("ONE@HOST")), 0);
    EXPECT_EQ(r.mSupervisor.getSessionIndexForServer(QEL_WString("NONE")), -1);
    // An unknown per-file status leaves the supervisor busy.
    QEL_RestoreResponseMessage bad;
    bad.putFileResult(QEL_DataKey(QEL_WString("f1"), kBid), 7);
    EXPECT_EQ(raised([&] { r.mSupervisor.handleRestoreResponse(bad); }), 9211);
    EXPECT_EQ(r.mSupervisor.getState(), QEL_RestoreSupervisor::BUSY);
    EXPECT_EQ(raised([&] { r.mSupervisor.getRestoreMessageForSession(0); }), 9211);
    // Even an empty response is refused now: the supervisor does not leave BUSY after the failed
    // one.
    EXPECT_EQ(raised([&] { r.mSupervisor.handleRestoreResponse(QEL_RestoreResponseMessage()); }), 9211);
}

// Both files lie on one server but in different objects. Each sequential request names one file
// and gets a session of its own, so f1 and f2 end up with indexes 0 and 1.
TEST(RestoreSupervisor, SequentialMessagesPickTheNamedServer)
{
    Restore r;
    r.list({"f1", "f2"});
    r.found("f1", key(kOne, 0, 1, "objone"));
    r.found("f2", key(kOne, 0, 1, "objtwo"));
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    QEL_OnlyPointer<QEL_RestoreMessage> message =
        r.mSupervisor.getSequentialRestoreMessage(QEL_WString("f1"), QEL_WString("ONE@HOST"));
    ASSERT_NE(message.get(), nullptr);
    EXPECT_EQ(Restore::files(*message), std::vector<std::string>{"f1"});
    EXPECT_EQ(message->getMuxKeys().size(), 1);
    EXPECT_EQ(message->getSessionIndex(), 0);
    EXPECT_EQ(r.mSupervisor.getServerInfo(0), kOne);
    // No key on that server: the file waits again and no message is made.
    EXPECT_EQ(r.mSupervisor.getSequentialRestoreMessage(QEL_WString("f2"), QEL_WString("TWO@HOST")).get(), nullptr);
    // The fruitless request used up no session index, which is why the next one gets 1.
    EXPECT_EQ(raised([&] { r.mSupervisor.getServerInfo(1); }), 9201);
    QEL_OnlyPointer<QEL_RestoreMessage> again =
        r.mSupervisor.getSequentialRestoreMessage(QEL_WString("f2"), QEL_WString("ONE@HOST"));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(again->getSessionIndex(), 1);
    // A file that was never listed raises, whereas a listed file without a location on the named
    // server gives a null message.
    EXPECT_EQ(
        raised([&] { r.mSupervisor.getSequentialRestoreMessage(QEL_WString("nofile"), QEL_WString("ONE@HOST")); }),
        9201);
}

// Four files lie on each server, each in its own object, so a session needs four messages of one
// file. The counts of 4 and 4 show that no file was handed out twice or to the wrong server.
TEST(RestoreSupervisor, TwoThreadsRestoreThroughOneSupervisor)
{
    Restore r;
    std::vector<const char*> names = {"a0", "a1", "a2", "a3", "b0", "b1", "b2", "b3"};
    r.list(names);
    for (int32_t i = 0; i < 4; ++i) {
        // The file number goes into both the object name and the last argument, so no two files
        // share an object.
        r.found(names[i], key(kOne, 0, 1, ("one" + std::to_string(i)).c_str(), {0, static_cast<uint32_t>(i)}));
        r.found(names[4 + i], key(kTwo, 0, 2, ("two" + std::to_string(i)).c_str(), {0, static_cast<uint32_t>(i)}));
    }
    ASSERT_TRUE(r.mSupervisor.addInquiredData(r.mInquired));
    // Holds each thread until both have arrived, so that their requests really overlap.
    std::latch start(2);
    auto session = [&](const QEL_ServerInfo& on, int32_t* pMessages) {
        start.arrive_and_wait();
        // This first request needs no guard: the restore cannot be finished while this server's
        // own files still wait.
        QEL_OnlyPointer<QEL_RestoreMessage> message = r.mSupervisor.getRestoreMessageForServer(on);
        while (message.get() != nullptr) {
            ++*pMessages;
            QEL_RestoreResponseMessage response;
            response.setSessionIndex(message->getSessionIndex());
            response.putFileResult(message->getDataKey(0), 0);
            r.mSupervisor.handleRestoreResponse(response);
            // The other session's last answer may end the restore between
            // the look at the state and the request: a finished supervisor
            // refuses the request, and the session ends there.
            const int32_t index = message->getSessionIndex();
            // Emptied before the next request so that the loop ends if none is made or it raises;
            // otherwise the old message would be answered a second time. The index is read first
            // because it comes from that message.
            message = QEL_OnlyPointer<QEL_RestoreMessage>();
            try {
                if (!r.mSupervisor.isFinished()) {
                    message = r.mSupervisor.getRestoreMessageForSession(index);
                }
            } catch (const QEL_Exception&) {
                // Only a finished restore explains the refusal. In another state the exception
                // leaves the thread function, which ends the whole test program.
                if (!r.mSupervisor.isFinished()) {
                    throw;
                }
            }
        }
    };
    // Each thread writes to its own counter, and both are read after the joins, so they need no
    // lock.
    int32_t one = 0;
    int32_t two = 0;
    std::thread first(session, kOne, &one);
    std::thread second(session, kTwo, &two);
    first.join();
    second.join();
    EXPECT_EQ(one, 4);
    EXPECT_EQ(two, 4);
    EXPECT_TRUE(r.mSupervisor.isFinished());
    EXPECT_TRUE(r.mSupervisor.wasSuccessful());
}
