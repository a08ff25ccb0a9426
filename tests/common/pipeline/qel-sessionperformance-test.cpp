// The performance message a session manager builds and refreshes.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-time.h"
#include "pipeline-test-support.h"
#include "session-test-support.h"

namespace {

using pipetest::CountingTask;
using pipetest::Gate;
using pipetest::HalvingTask;
using pipetest::StubTailTask;
using Head = QEL_PerformanceMessage::Head;

// Both key helpers use this one id, so the head and tail tasks of a test belong to the same
// backup.
const char* const kBid = "2024010112000001";

QEL_DataKey key(const std::string& file)
{
    return QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(kBid));
}

// The copy index is zero-based. The server value travels inside the server info and comes back as
// mServerValue of the tail entry, which is how a test tells the entries apart.
QEL_MuxKey muxKey(bool copy, int32_t copyIndex, uint32_t serverValue)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString("SRV1"));
    info.setNodeName(QEL_WString("NODE"));
    info.setServerValue(serverValue);
    return QEL_MuxKey(QEL_WString(kBid), QEL_CString("host"), info, copy, copyIndex, 1);
}

// The clock as a double, the type in which the tests compare it with mTime and mEndTime.
double nowSeconds()
{
    return static_cast<double>(QEL_Time().getTime());
}

// The fixture keeps its own references to the tasks it registers, so a test can write to, close or
// abort a single task directly and then ask the manager for the result. The order is build, then
// start if lines shall be running, then createPerformanceMessage; without start the message has no
// head entries.
class SessionPerformanceTest : public pipetest::PipelineTest {
protected:
    // Heads of the files, a compression task on the line of compressedFile,
    // two tail tasks (the second a copy). Prepared, not started.
    void build(const std::vector<std::string>& files, const std::string& compressedFile = "")
    {
        mpcManager = new QEL_SessionManager(QEL_FakeMode());
        for (const std::string& file : files) {
            QEL_CountedPointer<CountingTask> pcHead(new CountingTask(QEL_Task::BACKUP));
            mHeads.push_back(pcHead);
            // The same object gets a second counted pointer of the base type, made from the raw
            // pointer. This relies on the count being kept in the object, since both pointers must
            // share it.
            mpcManager->addHeadTask(key(file), QEL_CountedPointer<QEL_Task>(pcHead.get()));
            if (file == compressedFile) {
                mpcCompress = new HalvingTask(QEL_Task::BACKUP);
                mpcManager->addTask(key(file), QEL_CountedPointer<QEL_Task>(mpcCompress.get()));
            }
        }
        // Round 0 registers a plain key with server value 70, round 1 a copy key with index 1 and
        // server value 71.
        for (int32_t copy = 0; copy < 2; ++copy) {
            QEL_CountedPointer<StubTailTask> pcTail(new StubTailTask(QEL_Task::BACKUP));
            mTails.push_back(pcTail);
            mpcManager->addTailTask(muxKey(copy == 1, copy, 70 + static_cast<uint32_t>(copy)),
                                    QEL_CountedPointer<QEL_TailTask>(pcTail.get()));
        }
        QEL_BackupMessage message;
        mpcManager->startBackup(message, {}, {});
    }

    QEL_CountedPointer<QEL_SessionManager> mpcManager;
    // In the order of the files given to build, which is also the order of the head entries:
    // mHeads[1] belongs to sample 1.
    std::vector<QEL_CountedPointer<CountingTask>> mHeads;
    // Stays null unless build was given the name of a file to compress.
    QEL_CountedPointer<HalvingTask> mpcCompress;
    std::vector<QEL_CountedPointer<StubTailTask>> mTails;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
};

TEST_F(SessionPerformanceTest, OneCompressedLineOfThree)
{
    build({"a", "b", "c"}, "b");
    // Held to the end of the test, so that letting the trigger go cannot affect the checks.
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    // The manager's start sets the head tasks running, but the compression task is started by
    // hand; it has to run before it can take the write below.
    mpcCompress->start();
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = mpcManager->createPerformanceMessage();
    // Must stop the test on failure, because the loops below index three entries.
    ASSERT_EQ(pMessage->getSamples().size(), 3);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 3; ++i) {
        const Head& head = pMessage->getSamples().get(i);
        names.push_back(pipetest::narrow(head.mName));
        // The message numbers its states differently from the tasks. In these tests 0 is a running
        // line, 1 a closing, 2 an aborted and 3 a closed one, while a running task has state 1 and
        // an aborted one state 5.
        EXPECT_EQ(head.mState, 0);
        EXPECT_TRUE(head.mReportFlag);
        // A line that has not ended yet carries its start time as its end time.
        EXPECT_EQ(head.mStartTime, head.mEndTime);
        EXPECT_EQ(head.mpcCompressTask.get() != nullptr, names.back() == "b");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    // The closes bring the tasks' records up to date.
    for (auto& pcHead : mHeads) {
        pcHead->write(pipetest::makeMessage(mpcAllocator, "0123456789"));
    }
    // The test feeds the compression task itself with the same ten bytes; it halves them, so its
    // output is 5.
    mpcCompress->write(pipetest::makeMessage(mpcAllocator, "0123456789"));
    mpcCompress->closeBackup();
    for (auto& pcHead : mHeads) {
        pcHead->closeBackup();
    }
    mpcManager->updatePerformanceMessage(*pMessage);
    for (int32_t i = 0; i < 3; ++i) {
        const Head& head = pMessage->getSamples().get(i);
        EXPECT_EQ(head.mBytesProcessed, 10.0);
        // Only line b, at index 1, takes its compressed size from a compression task. A line
        // without one reports the bytes processed as compressed too, so 10 there.
        EXPECT_EQ(head.mBytesCompressed, i == 1 ? 5.0 : 10.0) << i;
    }
    // A copy of the message shares the references.
    QEL_PerformanceMessage copy(*pMessage);
    EXPECT_EQ(copy.getSamples().get(1).mpcCompressTask.get(), pMessage->getSamples().get(1).mpcCompressTask.get());
    EXPECT_EQ(copy.getCounters().get(0).mpcTailTask.get(), pMessage->getCounters().get(0).mpcTailTask.get());
}

// The first refresh that finds a line closing copies the time from the task's record. A further
// refresh, with the line still closing, takes the current clock instead.
TEST_F(SessionPerformanceTest, ClosingLineTakesTheTaskTimeThenNow)
{
    build({"a"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = mpcManager->createPerformanceMessage();
    Gate inClose;
    Gate release;
    // The hook runs inside the close and blocks there, which holds the task in its closing state
    // for as long as the test needs it.
    mHeads[0]->onClose = [&] {
        inClose.open();
        release.pass();
    };
    // The close needs its own thread, because it does not return until release is opened.
    std::thread closer([&] { mHeads[0]->closeBackup(); });
    inClose.pass();
    const double taskTime = mHeads[0]->getPerformanceRecord().time;
    mpcManager->updatePerformanceMessage(*pMessage);
    // A reference into the message, so the second refresh is visible through it without fetching
    // the entry again.
    const Head& head = pMessage->getSamples().get(0);
    EXPECT_EQ(head.mState, 1);
    EXPECT_EQ(head.mTime, taskTime);
    // The two readings bracket the refresh, so the check holds even if the clock moves on in
    // between.
    const double before = nowSeconds();
    mpcManager->updatePerformanceMessage(*pMessage);
    const double after = nowSeconds();
    EXPECT_GE(head.mTime, before);
    EXPECT_LE(head.mTime, after);
    // Has to come before the join, or both threads would wait for each other. The checks above are
    // EXPECT and not ASSERT for a like reason: an early return would destroy a thread that was
    // never joined, which ends the process.
    release.open();
    closer.join();
}

TEST_F(SessionPerformanceTest, EndedLinesAreReportedOnceThenInactive)
{
    build({"a", "b"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = mpcManager->createPerformanceMessage();
    const double before = nowSeconds();
    mHeads[0]->closeBackup();
    mHeads[1]->abort(false);
    // The first refresh after the end stores final state and end time and leaves the report flag
    // set, so the end is still reported once.
    mpcManager->updatePerformanceMessage(*pMessage);
    const Head& closed = pMessage->getSamples().get(0);
    const Head& aborted = pMessage->getSamples().get(1);
    EXPECT_EQ(closed.mState, 3);
    EXPECT_EQ(aborted.mState, 2);
    EXPECT_TRUE(closed.mReportFlag);
    EXPECT_TRUE(aborted.mReportFlag);
    EXPECT_GE(static_cast<double>(closed.mEndTime), before);
    // Copied by value, since closed refers to the entry that the next refresh works on.
    const uint32_t endTime = closed.mEndTime;
    // The second refresh only clears the flag; state and end time stay as they were.
    mpcManager->updatePerformanceMessage(*pMessage);
    EXPECT_FALSE(closed.mReportFlag);
    EXPECT_FALSE(aborted.mReportFlag);
    EXPECT_EQ(closed.mState, 3);
    EXPECT_EQ(closed.mEndTime, endTime);
}

TEST_F(SessionPerformanceTest, TailEntriesCarryServerValueAndCopyNumber)
{
    build({"a"});
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = mpcManager->createPerformanceMessage();
    // Not started: no line runs yet.
    EXPECT_EQ(pMessage->getSamples().size(), 0);
    ASSERT_EQ(pMessage->getCounters().size(), 2);
    const QEL_PerformanceMessage::Tail& plain = pMessage->getCounters().get(0);
    const QEL_PerformanceMessage::Tail& copy = pMessage->getCounters().get(1);
    EXPECT_EQ(plain.mServerValue, 70u);
    EXPECT_EQ(plain.mCopyNumber, 0u);
    EXPECT_EQ(copy.mServerValue, 71u);
    // Copy index 1 is written as the copy digit 2 (".COPY" key text).
    EXPECT_NE(pipetest::narrow(muxKey(true, 1, 0).getFullBackupDescription()).find(" 2.COPY "), std::string::npos);
    EXPECT_EQ(copy.mCopyNumber, 2u);
    // The entry holds the task as a QEL_ConcurrentObject, so the pointer is converted to that base
    // before the addresses are compared.
    EXPECT_EQ(copy.mpcTailTask.get(), static_cast<QEL_ConcurrentObject*>(mTails[1].get()));
    mpcManager->updatePerformanceMessage(*pMessage);
    EXPECT_EQ(copy.mStorageLoad, 0u);
}

TEST_F(SessionPerformanceTest, WireFormCarriesNoTasks)
{
    build({"a"});
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = mpcManager->start();
    QEL_OnlyPointer<QEL_PerformanceMessage> pMessage = mpcManager->createPerformanceMessage();
    QEL_PerformanceMessage plain;
    plain.addSample(pMessage->getSamples().get(0));
    Head bare = pMessage->getSamples().get(0);
    // Changes the local copy alone. The entry in the message keeps its task, so the two differ in
    // nothing but this reference.
    bare.mpcHeadTask = nullptr;
    // Entries compare by what is written only.
    EXPECT_TRUE(bare == pMessage->getSamples().get(0));
    mHeads[0]->closeBackup();
}

}  // namespace
