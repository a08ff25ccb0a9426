/*
 * Drives a session manager with stub tasks and reads from an event log what its handlers were
 * told. build() comes first: it fills the manager, tasks and handlers that the tests share through
 * the fixture and prepares a backup or a restore. start() then returns a trigger that the test
 * must hold, because dropping it aborts a session still running. Each head task ends its line
 * through closeBackup or abort. Once the last line has ended, the handlers hear of the whole
 * session, the tasks are released and the state becomes DONE.
 */
#include "common/pipeline/qel-sessionmanager.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pipeline/qel-simplesessionfactory.h"
#include "library/thread/qel-defaultlog.h"
#include "pipeline-test-support.h"
#include "session-test-support.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using pipetest::CountingTask;
using pipetest::EventLog;
using pipetest::LoggingHandler;
using pipetest::numberOf;
using pipetest::StubTailTask;
using Lines = std::vector<std::string>;

// One backup id for all keys, so data keys differ by file name alone.
const char* const kBid = "2024010112000001";

QEL_DataKey key(const std::string& file)
{
    return QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(kBid));
}

QEL_ServerInfo server(const char* name)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString("NODE"));
    return info;
}

// The sequence stands first here but last in the constructor of the key, so arguments cannot be
// copied from one to the other. The tail, the restore message and the stored descriptions all use
// muxKey(1).
QEL_MuxKey muxKey(int32_t sequence, bool copy = false, int32_t copyIndex = 0)
{
    return QEL_MuxKey(QEL_WString(kBid), QEL_CString("host"), server("SRV1"), copy, copyIndex, sequence);
}

// The using declaration makes keepObjectDescription callable from the fixture, which files the
// stored objects of a restore through it.
class Factory : public QEL_SimpleSessionFactory {
public:
    Factory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("backup"), QEL_WString(""), QEL_FakeMode(), false) {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

// A backup session of the lines named, one tail task and one unkeyed task,
// and two handlers logging into one log.
class SessionManagerTest : public pipetest::PipelineTest {
protected:
    // Adds the heads, the tail, the unkeyed task and the handlers before the message is handed
    // over, and leaves the session ready for start(). An empty file list gives a session with a
    // tail but no line. Tests that need a failing task or a further handler set it up between
    // build() and start().
    void build(const std::vector<std::string>& files, const QEL_FakeMode& fake = QEL_FakeMode(),
               QEL_Task::Mode mode = QEL_Task::BACKUP)
    {
        mpcManager = new QEL_SessionManager(fake);
        for (const std::string& file : files) {
            QEL_CountedPointer<CountingTask> pcHead(new CountingTask(mode));
            // Kept in the order of the files, so mHeads[i] is the head task of files[i].
            mHeads.push_back(pcHead);
            mpcManager->addHeadTask(key(file), QEL_CountedPointer<QEL_Task>(pcHead.get()));
        }
        mpcTail = new StubTailTask(mode);
        mpcManager->addTailTask(muxKey(1), QEL_CountedPointer<QEL_TailTask>(mpcTail.get()));
        mpcMiddle = new CountingTask(mode);
        mpcManager->addTask(QEL_CountedPointer<QEL_Task>(mpcMiddle.get()));
        mpcManager->addEventHandler(
            QEL_OnlyPointer<QEL_SessionManager::EventHandler>(mpH1 = new LoggingHandler("h1", mLog)));
        mpcManager->addEventHandler(
            QEL_OnlyPointer<QEL_SessionManager::EventHandler>(mpH2 = new LoggingHandler("h2", mLog)));
        if (mode == QEL_Task::BACKUP) {
            QEL_BackupMessage message;
            for (const std::string& file : files) {
                message.addDataKey(key(file));
            }
            QEL_ServerInfo info = server("SRV1");
            message.addServer(info);
            // The throttle tests look for this 4 in the fake mode of the manager afterwards.
            message.setCompression(4);
            // This only prepares the session: no line is started and no handler is told until
            // start().
            mpcManager->startBackup(
                message, QEL_OnlyPointer<QEL_CreationInfo>(new QEL_CreationInfo(message, 1024, *mpcFactory)), {});
        } else {
            QEL_RestoreMessage message;
            for (size_t i = 0; i < files.size(); ++i) {
                message.addDataKey(key(files[i]));
                // Stored before the creation info is made, as that is given the factory holding
                // these descriptions. The position in the list becomes the file number.
                stored(key(files[i]), static_cast<int32_t>(i));
            }
            message.addMuxKey(muxKey(1));
            mpcManager->startRestore(message,
                                     QEL_OnlyPointer<QEL_CreationInfo>(new QEL_CreationInfo(message, *mpcFactory)), {});
        }
    }

    // Keeps the object info of one restored file in the factory, under the data key together with
    // the description text of muxKey(1). A description filed under another text would not belong
    // to the mux key that the restore message names.
    void stored(const QEL_DataKey& dataKey, int32_t fileNum)
    {
        auto* pDescription = new QEL_Object_Description();
        VornObjectInfo& info = pDescription->mObjectInfo;
        info.info.iBlockSizeDisk = 1024;
        info.info.iNumMultiplex = 4;
        info.info.iFileNum = fileNum;
        mpcFactory->keepObjectDescription(
            QEL_SimpleSessionFactory::ObjDescKey(dataKey, muxKey(1).getFullBackupDescription()), pDescription);
    }

    Lines logOf(const std::string& handler)
    {
        Lines lines;
        for (const std::string& line : mLog.lines()) {
            // The blank belongs to the prefix, so asking for h1 would not bring in the lines of a
            // handler called h10.
            if (line.rfind(pipetest::cat({handler, " "}), 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    QEL_CountedPointer<Factory> mpcFactory{new Factory()};
    // Declared ahead of the manager and therefore destroyed after it, since handlers added to the
    // manager, such as GateHandler, hold a reference to this log.
    EventLog mLog;
    QEL_CountedPointer<QEL_SessionManager> mpcManager;
    std::vector<QEL_CountedPointer<CountingTask>> mHeads;
    QEL_CountedPointer<StubTailTask> mpcTail;
    QEL_CountedPointer<CountingTask> mpcMiddle;
    // Plain pointers to handlers already handed to the manager, so that a test can still set their
    // failure flags. They are not deleted here.
    LoggingHandler* mpH1 = nullptr;
    LoggingHandler* mpH2 = nullptr;
};

TEST_F(SessionManagerTest, ThreeLinesThatClose)
{
    build({"a", "b", "c"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::RUNNING);
    for (auto& pcHead : mHeads) {
        pcHead->closeBackup();
    }
    // Starts are told in the order in which the handlers were added, h1 before h2, while success
    // and done are told in reverse. Three lines and two handlers give 6 line starts, 2 session
    // starts, 6 successes and 2 ends, which are the 16 lines counted again below.
    EXPECT_EQ(mLog.lines(),
              (Lines{"h1 start a", "h2 start a", "h1 start b", "h2 start b", "h1 start c", "h2 start c",
                     "h1 sessionStart", "h2 sessionStart", "h2 success a", "h1 success a", "h2 success b",
                     "h1 success b", "h2 success c", "h1 success c", "h2 done [a,b,c] []", "h1 done [a,b,c] []"}));
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    // Each closed line leaves one stub on the tail, numbered from 0.
    EXPECT_EQ(mpcTail->stubs(), (Lines{"a#0", "b#1", "c#2"}));
    for (auto& pcHead : mHeads) {
        EXPECT_EQ(pcHead->releases(), 1);
    }
    EXPECT_EQ(mpcTail->releases(), 1);
    EXPECT_EQ(mpcMiddle->releases(), 1);
    EXPECT_FALSE(mpcManager->getCreationInfo().isRestore());

    // The trigger of a done session changes nothing when it goes.
    pcTrigger = nullptr;
    EXPECT_EQ(mLog.lines().size(), 16u);
    // Neither does a late report of a line.
    mpcManager->taskEnded(key("a"), false);
    EXPECT_EQ(mLog.lines().size(), 16u);
}

TEST_F(SessionManagerTest, AbortedLineIsReportedAsFailedAndStaysPending)
{
    build({"a", "b", "c"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[0]->closeBackup();
    // The argument tells how the line ended: false reports it as failed, and the restore tests
    // pass true for a line that was read completely.
    mHeads[1]->abort(false);
    mHeads[2]->closeBackup();
    // In the done line the first list holds the files that succeeded and the second those still
    // pending, where the aborted b stays.
    EXPECT_EQ(logOf("h1"), (Lines{"h1 start a", "h1 start b", "h1 start c", "h1 sessionStart", "h1 success a",
                                  "h1 failure b", "h1 success c", "h1 done [a,c] [b]"}));
    // The aborted line gets no stub, and c keeps its number 2 instead of moving up to 1. The
    // number is the place of the line in the session, not a count of stubs.
    EXPECT_EQ(mpcTail->stubs(), (Lines{"a#0", "c#2"}));
}

TEST_F(SessionManagerTest, AbortEndsTheRunningLinesOnceEach)
{
    build({"a", "b", "c"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[0]->closeBackup();
    mpcManager->abort();
    // Line a had ended before, so the abort must leave its task alone and reach only b and c.
    EXPECT_EQ(mHeads[0]->aborts(), 0);
    EXPECT_EQ(mHeads[1]->aborts(), 1);
    EXPECT_EQ(mHeads[2]->aborts(), 1);
    EXPECT_EQ(mHeads[1]->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(mLog.count("h1 failure b"), 1);
    EXPECT_EQ(mLog.count("h1 failure c"), 1);
    EXPECT_EQ(logOf("h1").back(), "h1 done [a] [b,c]");
    EXPECT_EQ(mLog.count("h1 done [a] [b,c]"), 1);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    // A line closed after the end is not reported again.
    pcTrigger = nullptr;
    // The dropped trigger and this second abort both meet a session that is done, and neither may
    // tell the end again.
    mpcManager->abort();
    EXPECT_EQ(mLog.count("h1 done [a] [b,c]"), 1);
}

TEST_F(SessionManagerTest, DroppedTriggerAbortsARunningSession)
{
    build({"a", "b"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[1]->closeBackup();
    // Clears the only reference the test holds. The session is still running because of a, so the
    // trigger aborts it; b has already succeeded and stays in the first list.
    pcTrigger = nullptr;
    EXPECT_EQ(mHeads[0]->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(logOf("h2").back(), "h2 done [b] [a]");
}

TEST_F(SessionManagerTest, SessionWithoutHeadTasksEndsOnlyThroughAbort)
{
    // With no head task there is no line whose end could finish the session, so it keeps running
    // until the trigger goes. Its done line then has two empty lists.
    build({});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::RUNNING);
    EXPECT_EQ(mLog.lines(), (Lines{"h1 sessionStart", "h2 sessionStart"}));
    pcTrigger = nullptr;
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    EXPECT_EQ(mLog.lines(), (Lines{"h1 sessionStart", "h2 sessionStart", "h2 done [] []", "h1 done [] []"}));
}

TEST_F(SessionManagerTest, OperationsInTheWrongState)
{
    build({"a"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    // Caught by hand because the text is checked as well, while numberOf gives the number only.
    // FAIL covers the case in which the second start throws nothing.
    try {
        mpcManager->start();
        FAIL() << "started twice";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 9211);
        const std::string text = pipetest::narrow(e.getMessage().getText());
        EXPECT_EQ(text.substr(text.size() - 3), ": 4") << text;
    }
    // Once the session runs, neither the trace setting nor a new backup is accepted.
    EXPECT_EQ(numberOf([&] { mpcManager->setPerformanceTrace(true); }), 9211);
    QEL_BackupMessage message;
    EXPECT_EQ(numberOf([&] { mpcManager->startBackup(message, {}, {}); }), 9211);

    // A manager that was given neither a backup nor a restore refuses to start or to take the
    // report of a line with 9211, and has no creation info to show, which is 9203.
    QEL_CountedPointer<QEL_SessionManager> pcFresh(new QEL_SessionManager(QEL_FakeMode()));
    EXPECT_EQ(numberOf([&] { pcFresh->start(); }), 9211);
    EXPECT_EQ(numberOf([&] { pcFresh->taskEnded(key("a"), true); }), 9211);
    EXPECT_EQ(numberOf([&] { pcFresh->getCreationInfo(); }), 9203);
    CountingTask stranger(QEL_Task::BACKUP);
    // A task that was never added has no data key, which is an error and not an empty result.
    EXPECT_EQ(numberOf([&] { mpcManager->findDataKey(stranger); }), 9206);
    EXPECT_EQ(pipetest::fileOf(mpcManager->findDataKey(*mHeads[0])), "a");
    mHeads[0]->closeBackup();
}

TEST_F(SessionManagerTest, HandlerFailingInOnSuccessHearsOfItAndTheOthersGoOn)
{
    build({"a"});
    // h2 is told of a success before h1, so its exception comes while h1 is still waiting for its
    // turn. h2 must get the error itself, h1 must still hear of the success, and line a still
    // counts as finished.
    mpH2->failSuccess = true;
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[0]->closeBackup();
    EXPECT_EQ(mLog.lines(), (Lines{"h1 start a", "h2 start a", "h1 sessionStart", "h2 sessionStart", "h2 success a",
                                   "h2 error 9211", "h1 success a", "h2 done [a] []", "h1 done [a] []"}));
}

TEST_F(SessionManagerTest, FailedStartAbortsTheLinesAlreadyStarted)
{
    build({"a", "b"});
    mHeads[1]->failStart = true;
    // A start that throws returns no trigger, so nobody else could abort what is already running.
    // The session must therefore have wound itself up by the time the exception arrives: a is
    // aborted, both lines are told as failed and the state is DONE.
    EXPECT_EQ(numberOf([&] { mpcManager->start(); }), 9211);
    EXPECT_EQ(mHeads[0]->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    EXPECT_EQ(mLog.count("h1 failure a"), 1);
    EXPECT_EQ(mLog.count("h1 failure b"), 1);
    EXPECT_EQ(logOf("h1").back(), "h1 done [] [a,b]");
}

// The parameter is used as an index into these names, so a further value in the instantiation
// needs a further name here.
std::string lineOfThreeName(const ::testing::TestParamInfo<size_t>& info)
{
    const char* const names[] = {"FirstOfThree", "SecondOfThree", "ThirdOfThree"};
    return names[info.param];
}

class SessionFailedStartTest : public SessionManagerTest, public ::testing::WithParamInterface<size_t> {};

// The lines after the failed one were never started; they end all the same,
// each reported once as failed.
TEST_P(SessionFailedStartTest, EveryLineEndsAborted)
{
    build({"a", "b", "c"});
    // The failure falls on the first, the middle or the last line. With parameter 1, a has been
    // started and c has not, yet both must end alike.
    mHeads[GetParam()]->failStart = true;
    EXPECT_EQ(numberOf([&] { mpcManager->start(); }), 9211);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    for (size_t i = 0; i < mHeads.size(); ++i) {
        EXPECT_EQ(mHeads[i]->getState(), QEL_Task::ABORTED) << "line " << i;
    }
    for (const char* file : {"a", "b", "c"}) {
        EXPECT_EQ(mLog.count(pipetest::cat({"h1 failure ", file})), 1) << file;
    }
    EXPECT_EQ(logOf("h1").back(), "h1 done [] [a,b,c]");
    // The task without a key is released as well, although no line ever succeeded.
    EXPECT_EQ(mpcMiddle->releases(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, SessionFailedStartTest, ::testing::Values(0, 1, 2), lineOfThreeName);

TEST_F(SessionManagerTest, RestoreSessionWritesNoStubs)
{
    build({"a", "b"}, QEL_FakeMode(), QEL_Task::RESTORE);
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    EXPECT_TRUE(mpcManager->getCreationInfo().isRestore());
    // Even a direct call for a known line must write nothing in a restore, as the empty list of
    // stubs below shows.
    mpcManager->writeStubs(key("a"));
    // A restore line ends when its reader has read it to the end.
    mHeads[0]->abort(true);
    mHeads[1]->abort(true);
    EXPECT_TRUE(mpcTail->stubs().empty());
    EXPECT_EQ(logOf("h1").back(), "h1 done [a,b] []");
}

TEST_F(SessionManagerTest, LinesEndingOnTheirOwnThreadsEndTheSessionOnce)
{
    build({"a", "b", "c", "d"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < mHeads.size(); ++i) {
        threads.emplace_back([this, i] {
            if (i % 2 == 0) {
                mHeads[i]->closeBackup();
            } else {
                mHeads[i]->abort(false);
            }
        });
    }
    // The checks come after all joins, so no line can still be reporting while they read the log.
    for (std::thread& thread : threads) {
        thread.join();
    }
    int32_t done = 0;
    for (const std::string& line : logOf("h1")) {
        // Only the beginning of the line is compared, which leaves open in what order the lines
        // ended.
        done += line.rfind("h1 done", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(mpcTail->stubs().size(), 2u);
    EXPECT_EQ(mpcMiddle->releases(), 1);
}

// Records how many levels of the session's lock the telling thread holds,
// and holds the success of one line until the test lets it go.
class GateHandler : public QEL_SessionManager::EventHandler {
public:
    // With an empty heldFile no line is held back, since the files used here all have names.
    GateHandler(std::string heldFile, EventLog& log) : mHeldFile(std::move(heldFile)), mLog(log) {}
    void onSuccess(QEL_SessionManager& manager, const QEL_DataKey& key) override
    {
        const std::string file = pipetest::fileOf(key);
        // Logged before any waiting, so the hold count is that of the telling thread as it enters
        // the handler.
        mLog.add(pipetest::cat({"gate success ", file, " holds ", std::to_string(manager.getLock().getHoldCount())}));
        if (file == mHeldFile) {
            // First lets the test know that the telling has begun, then blocks this thread until
            // release(). Each latch starts at 1 and can be used once, so the held file must
            // succeed only once per handler.
            mEntered.count_down();
            mRelease.wait();
        }
    }
    void waitUntilHeld() { mEntered.wait(); }
    // Must be called before the thread of the held line is joined, or that join never returns.
    void release() { mRelease.count_down(); }

private:
    std::string mHeldFile;
    EventLog& mLog;
    std::latch mEntered{1};
    std::latch mRelease{1};
};

// A head task that ends its restore line tells the success with no lock of
// the session held, so the lines of a stream that end together are not
// told one after the other under it.
TEST_F(SessionManagerTest, RestoreLineEndedByItsTaskIsToldWithoutTheSessionsLock)
{
    build({"a", "b"}, QEL_FakeMode(), QEL_Task::RESTORE);
    // Added after build(), so it joins h1 and h2 as the third handler.
    mpcManager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new GateHandler("", mLog)));
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[0]->abort(true);
    mHeads[1]->abort(true);
    // A count of 0 means that the thread ending the line held no level of the lock when the
    // handler was called.
    EXPECT_EQ(mLog.count("gate success a holds 0"), 1);
    EXPECT_EQ(mLog.count("gate success b holds 0"), 1);
    EXPECT_EQ(logOf("h1").back(), "h1 done [a,b] []");
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
}

// How the rest of the session ends while one line's success is still being
// told on that line's thread.
struct EndWhileToldCase {
    const char* name;
    bool abortSession;  // else the other line ends by its task
    // The line that h1 must log last, and exactly once.
    const char* done;
};

void PrintTo(const EndWhileToldCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionEndWhileToldTest : public SessionManagerTest, public ::testing::WithParamInterface<EndWhileToldCase> {};

// The session's end (the answer to the daemon) comes only after the success
// being told, once, from the thread that told it last.
TEST_P(SessionEndWhileToldTest, EndWaitsForTheTelling)
{
    build({"a", "b"}, QEL_FakeMode(), QEL_Task::RESTORE);
    auto* pGate = new GateHandler("a", mLog);
    // As the last handler added it is the first to hear of a success. While it holds a, the other
    // two have not been told yet, and the check that h1 has no success of a rests on that.
    mpcManager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(pGate));
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    // Needs a thread of its own: the abort blocks inside the gate, and on the test's thread
    // release() would never be reached.
    std::thread first([this] { mHeads[0]->abort(true); });
    // Without this wait the rest of the session might end before the success of a is being told,
    // and the test would check a different order.
    pGate->waitUntilHeld();
    if (GetParam().abortSession) {
        mpcManager->abort();
    } else {
        mHeads[1]->abort(true);
    }
    // Both ways of ending the rest return while a is still held. Until it is let go the session
    // must look unfinished: no done line, still RUNNING and the tail not released.
    EXPECT_EQ(mLog.count("h1 success a"), 0);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::RUNNING);
    EXPECT_EQ(mpcTail->releases(), 0);
    pGate->release();
    first.join();
    const Lines lines = logOf("h1");
    ASSERT_FALSE(lines.empty());
    // The success of a was already under way when the session was aborted, so a belongs to the
    // finished files and only b stays pending.
    EXPECT_EQ(lines.back(), GetParam().done);
    EXPECT_EQ(mLog.count(GetParam().done), 1);
    EXPECT_EQ(mLog.count("h1 success a"), 1);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
    EXPECT_EQ(mpcTail->releases(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndWhileToldTest,
                         ::testing::Values(EndWhileToldCase{"OtherLineEnds", false, "h1 done [a,b] []"},
                                           EndWhileToldCase{"SessionAborted", true, "h1 done [a] [b]"}),
                         [](const ::testing::TestParamInfo<EndWhileToldCase>& info) { return info.param.name; });

// A release that fails is a warning in the log, and the other tasks are
// still released.
class SessionReleaseTest : public SessionManagerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SessionReleaseTest, FailedReleaseIsLoggedAndTheWalkGoesOn)
{
    build({"a"});
    // The parameter picks the kind of failure: 1 is a library exception, whose own text must
    // appear in the warning, and 2 is another failure, for which the warning shows "..." instead.
    mHeads[0]->failRelease = GetParam();
    // Held by the test too, so that the records can still be read after the default log has been
    // cleared.
    auto pcLog = std::make_shared<zarntest::RecordingLog>();
    // The default log is shared by the whole process. It is emptied before the recorder goes in,
    // and again before the checks so that later tests do not write into this recorder.
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(pcLog);
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    mHeads[0]->closeBackup();
    QEL_DefaultLog::clear();
    // One failing release gives exactly one warning, and the checks below show that the tail and
    // the unkeyed task were released all the same.
    EXPECT_EQ(pcLog->numbers(), std::vector<int32_t>{2028});
    const std::vector<std::string> texts = pcLog->texts(2028);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(GetParam() == 1 ? "release fails" : "..."), std::string::npos) << texts[0];
    EXPECT_EQ(mpcTail->releases(), 1);
    EXPECT_EQ(mpcMiddle->releases(), 1);
    EXPECT_EQ(mpcManager->getState(), QEL_SessionManager::DONE);
}

INSTANTIATE_TEST_SUITE_P(Release, SessionReleaseTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == 1 ? "LibraryException" : "OtherFailure");
                         });

TEST_F(SessionManagerTest, PerformanceTraceReachesEveryTask)
{
    build({"a"});
    // Set between build() and start(), as a running session refuses it. The head, the tail and the
    // unkeyed task must all receive it.
    mpcManager->setPerformanceTrace(true);
    EXPECT_TRUE(mHeads[0]->isPerformanceTraceOn());
    EXPECT_TRUE(mpcTail->isPerformanceTraceOn());
    EXPECT_TRUE(mpcMiddle->isPerformanceTraceOn());
}

// Simulated server and disk throughputs become throttles of the tail and head
// tasks' blocks.
struct ThrottleCase {
    std::string name;
    QEL_Task::Mode mode;
    int32_t serverThroughput;  // 0: server not simulated
    int32_t diskThroughput;    // 0: disk not simulated
    int32_t lines;
    // The rates expected of the tail, and below them those of each head. A pair of two zeros
    // stands for a task without a throttle, not for a rate of 0.
    uint64_t tailInput, tailOutput;
    uint64_t headInput, headOutput;
};

void PrintTo(const ThrottleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionThrottleTest : public SessionManagerTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(SessionThrottleTest, Rates)
{
    const ThrottleCase& c = GetParam();
    QEL_FakeMode fake;
    fake.setEnabled(true);
    // A side is simulated only when its throughput is not 0, so each case of the table throttles
    // either the server or the disk.
    fake.setServerMode(c.serverThroughput != 0 ? QEL_FakeMode::DO_NOTHING : 0);
    fake.setDiskMode(c.diskThroughput != 0 ? QEL_FakeMode::DO_NOTHING : 0);
    fake.setServerThroughput(c.serverThroughput);
    fake.setDiskThroughput(c.diskThroughput);
    std::vector<std::string> files;
    for (int32_t i = 0; i < c.lines; ++i) {
        files.push_back(pipetest::cat({"f", std::to_string(i)}));
    }
    // The rates are read without a start(), so the throttles must already be in place once the
    // session is prepared.
    build(files, fake, c.mode);
    const QEL_WString className(u"QEL_ThrottledDataBlockAllocator::Property");
    auto rates = [&](QEL_Task& task) -> std::string {
        // Asked first, so that a task without a throttle reads as "none" and the property is
        // fetched only where it exists. The dynamic_cast to a reference throws if the property has
        // another type, which fails the test.
        if (!task.getPropertyTable().hasProperty(className)) {
            return "none";
        }
        auto& property =
            dynamic_cast<QEL_ThrottledDataBlockAllocator::Property&>(task.getPropertyTable().peekProperty(className));
        return pipetest::cat({std::to_string(property.getInput()), "/", std::to_string(property.getOutput())});
    };
    auto expected = [](uint64_t input, uint64_t output) {
        return input == 0 && output == 0 ? std::string("none")
                                         : pipetest::cat({std::to_string(input), "/", std::to_string(output)});
    };
    EXPECT_EQ(rates(*mpcTail), expected(c.tailInput, c.tailOutput));
    // The first head stands for the rest; the disk rate is set per head task.
    EXPECT_EQ(rates(*mHeads[0]), expected(c.headInput, c.headOutput));
    // Neither server nor disk is reached through the unkeyed task, so it has no throttle in any of
    // the cases.
    EXPECT_EQ(rates(*mpcMiddle), "none");
    // Only the backup message carries a compression setting.
    if (c.mode == QEL_Task::BACKUP) {
        EXPECT_EQ(mpcManager->getFakeMode().getCompressionSetting(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulation, SessionThrottleTest,
    ::testing::Values(ThrottleCase{"BackupServerOverFourLines", QEL_Task::BACKUP, 1000, 0, 4, 0, 250, 0, 0},
                      ThrottleCase{"BackupServerOverThreeLines", QEL_Task::BACKUP, 1000, 0, 3, 0, 333, 0, 0},
                      ThrottleCase{"BackupDisk", QEL_Task::BACKUP, 0, 10, 4, 0, 0, 10, 0},
                      ThrottleCase{"RestoreServerNotDivided", QEL_Task::RESTORE, 1000, 0, 4, 1000, 0, 0, 0},
                      ThrottleCase{"RestoreDiskTimesFourLines", QEL_Task::RESTORE, 0, 10, 4, 0, 0, 0, 40}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) { return info.param.name; });

}  // namespace
