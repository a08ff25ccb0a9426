/*
 * Runs asynchronous tasks between the test's thread and a RecordingTask at the far end. In a
 * backup, write puts messages into a queue and a dispatcher thread passes them to mpcSink; in a
 * restore, the dispatcher reads from mpcSource and the test takes the messages out with read.
 * Shutting mGate holds the sink inside a write, which fixes how full the queue is while a Writer
 * or a closing thread waits. The fixture remembers each task made through asyncTask so that
 * TearDown can end its thread. Failures and aborts are followed in both directions, through one
 * task and through chains of three.
 */
#include "common/pipeline/qel-asynctask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "pipeline-test-support.h"
#include "recording-task.h"
#include "trace-watch.h"

namespace {

using pipetest::Gate;
using pipetest::makeMessage;
using pipetest::numberOf;
using pipetest::payloadOf;
using pipetest::RecordingTask;

// The new pointer is made from the raw address, so it shares ownership with the first only because
// the count is kept in the object itself.
template <class T>
QEL_CountedPointer<QEL_Task> asTask(const QEL_CountedPointer<T>& pcTask)
{
    return QEL_CountedPointer<QEL_Task>(pcTask.get());
}

// Searched for as a part of the message, which may carry more text around it.
const char* const kAbortText = "The operation was aborted";
// Written by a closing thread once it has ended the queue.
const char* const kClosePassedItsPut = "QEL_AsyncTask::doCloseBackup: queue ended";

// Writes messages into a task on a thread of its own until told how many, or
// until a write fails; the test waits for a count of returned writes.
class Writer {
public:
    // Writing begins inside the constructor, so the task has to be started before a Writer is made
    // for it.
    Writer(QEL_CountedPointer<QEL_Task> pcTask, QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator, int32_t count)
        : mpcTask(std::move(pcTask)),
          mpcAllocator(std::move(pcAllocator)),
          mCount(count),
          mThread([this] { writeAll(); })
    {}
    // Destroying a std::thread that is still joinable ends the process; after an explicit join
    // there is nothing left to do. The join waits for writeAll, so a write that is being held must
    // be let go before the writer leaves scope.
    ~Writer()
    {
        if (mThread.joinable()) {
            mThread.join();
        }
    }
    void join() { mThread.join(); }
    // A failure wakes this wait but does not satisfy it, so n must be a count that the writes can
    // reach.
    void waitForReturned(int32_t n)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mReturned >= n; });
    }
    int32_t returned()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReturned;
    }
    // The text of the failure that ended the writes; "" when all returned.
    std::string failure()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFailure;
    }

private:
    void writeAll()
    {
        for (int32_t i = 0; i < mCount; ++i) {
            try {
                // Done without the lock: a write can block on a full queue, and the test must
                // still be able to read the count meanwhile.
                mpcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
            } catch (const QEL_Exception& e) {
                std::lock_guard<std::mutex> lock(mMutex);
                mFailure = pipetest::narrow(e.getMessage());
                mChanged.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mMutex);
            // Counted only after the write has come back. A count of 51 therefore means that
            // message 51, the fifty-second, is still on its way or blocked.
            ++mReturned;
            mChanged.notify_all();
        }
    }

    QEL_CountedPointer<QEL_Task> mpcTask;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;
    const int32_t mCount;
    std::mutex mMutex;
    std::condition_variable mChanged;
    int32_t mReturned = 0;
    std::string mFailure;
    // Declared last because members are built in order of declaration: the thread uses the mutex,
    // the condition and the counters at once.
    std::thread mThread;
};

class AsyncTaskTest : public pipetest::PipelineTest {
protected:
    // Leaves the task unstarted, so that a test can still replace its queue or prepare the far
    // end. The successor may be null.
    QEL_CountedPointer<QEL_AsyncTask> asyncTask(QEL_Task::Mode mode, const QEL_CountedPointer<QEL_Task>& pcSuccessor)
    {
        QEL_CountedPointer<QEL_AsyncTask> pcTask(new QEL_AsyncTask(std::make_shared<QEL_ThreadServicePolicy>(), mode,
                                                                   256, 512, QEL_WString(u"pcQEL_AsyncTask")));
        pcTask->setSuccessor(pcSuccessor);
        mTasks.push_back(pcTask);
        return pcTask;
    }

    // The gate opens first, because a dispatcher held inside the sink could not end and
    // releaseResource would wait for it.
    void TearDown() override
    {
        // Every dispatcher thread has ended before the test's objects go.
        mGate.open();
        for (auto& pcTask : mTasks) {
            pcTask->releaseResource();
        }
        QEL_Thread::joinAllThreads();
    }

    // Every payload a restore task hands out, up to the end of the data.
    static std::vector<std::string> readToTheEnd(QEL_AsyncTask& task)
    {
        std::vector<std::string> got;
        // A null message marks the end of the data. An exception from read passes through and
        // takes the collected payloads with it, so tests that expect a failure collect on their
        // own.
        for (;;) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage = task.read();
            if (pMessage.get() == nullptr) {
                return got;
            }
            got.push_back(payloadOf(*pMessage));
        }
    }

    // The payload texts of a half-open range: from 0 to 3 gives "0", "1", "2", and equal bounds
    // give an empty list.
    std::vector<std::string> numbers(int32_t from, int32_t to)
    {
        std::vector<std::string> result;
        for (int32_t i = from; i < to; ++i) {
            result.push_back(std::to_string(i));
        }
        return result;
    }

    Gate mGate;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
    QEL_CountedPointer<RecordingTask> mpcSink{new RecordingTask(QEL_Task::BACKUP)};
    QEL_CountedPointer<RecordingTask> mpcSource{new RecordingTask(QEL_Task::RESTORE)};
    // In order of creation; for a chain, the task next to the far end comes first and the head
    // last.
    std::vector<QEL_CountedPointer<QEL_AsyncTask>> mTasks;
};

TEST_F(AsyncTaskTest, BackupReachesTheSuccessorInOrderAndTheCloseFollows)
{
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    // Only the asynchronous task was started, so start has to carry on to the successor.
    EXPECT_EQ(mpcSink->getState(), QEL_Task::RUNNING);
    for (int32_t i = 0; i < 200; ++i) {
        pcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
    }
    pcTask->closeBackup();
    // Compared without any wait: once closeBackup has returned, the sink must have all 200
    // messages.
    EXPECT_EQ(mpcSink->written(), numbers(0, 200));
    EXPECT_EQ(mpcSink->getState(), QEL_Task::CLOSED);
    EXPECT_EQ(pcTask->getState(), QEL_Task::CLOSED);
    EXPECT_EQ(pcTask->getSuccessTotal(), mpcSink->getSuccessTotal());
}

TEST_F(AsyncTaskTest, FullQueueHoldsTheFiftySecondWriteAndTheBlockCountStaysBounded)
{
    // Built before the baseline is taken, so the probe is part of it.
    QEL_OnlyPointer<QEL_TaskMessage> pProbe(makeMessage(mpcAllocator, "probe").release());
    const int64_t baseline = QEL_DataBlock::getLiveCount();
    QEL_DataBlock::resetPeak();
    // Set before start, so that the very first message to reach the sink is held there.
    mpcSink->pHold = &mGate;
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    Writer writer(asTask(pcTask), mpcAllocator, 80);
    mpcSink->waitForWritesEntered(1);
    writer.waitForReturned(51);
    // One message is held by the successor, fifty fill the queue: nothing
    // fits any more, so no further write can have returned.
    EXPECT_EQ(numberOf([&] { pcTask->getQueue()->put(std::move(pProbe), 1); }), 9216);
    EXPECT_EQ(writer.returned(), 51);
    mGate.open();
    writer.join();
    EXPECT_EQ(writer.failure(), "");
    pcTask->closeBackup();
    EXPECT_EQ(mpcSink->written(), numbers(0, 80));
    // One message is held by the sink, fifty are queued and one more has been built by the writer
    // for the write that blocks: 52 at most.
    EXPECT_LE(QEL_DataBlock::getPeakLiveCount() - baseline, 52);
    // One below the baseline, as the probe was moved into the refused put and went with it.
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), baseline - 1);
}

TEST_F(AsyncTaskTest, CloseReturnsOnlyAfterTheSuccessorHasEverythingAndIsClosed)
{
    mpcSink->pHold = &mGate;
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    for (int32_t i = 0; i < 11; ++i) {
        pcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
    }
    mpcSink->waitForWritesEntered(1);  // one in the successor's hands, ten queued
    // numberOf gives 0, a message number or -2, so a value still at -1 would show that the close
    // never came back.
    int32_t closed = -1;
    {
        // The watch exists before the closing thread starts, so the line it waits for cannot be
        // written too early to be seen.
        pipetest::TraceWatch watch(DEADLOCK_MAX);
        std::thread closer([&] { closed = numberOf([&] { pcTask->closeBackup(); }); });
        watch.waitFor(kClosePassedItsPut);
        // The queue has been ended, but the sink is still in its first write; the close must not
        // overtake the ten messages behind it.
        EXPECT_EQ(mpcSink->closes(), 0);
        mGate.open();
        closer.join();
    }
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(mpcSink->written(), numbers(0, 11));
    // The number of messages the sink had when its close arrived: all eleven came before it.
    EXPECT_EQ(mpcSink->writtenAtClose(), 11);
    EXPECT_EQ(mpcSink->getState(), QEL_Task::CLOSED);
}

TEST_F(AsyncTaskTest, SuccessorFailureReachesTheWriterAsAClosedQueueWithItsText)
{
    const int64_t baseline = QEL_DataBlock::getLiveCount();
    // Counted from zero: messages 0 and 1 succeed and the third write fails.
    mpcSink->failWriteAt = 2;
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    std::string text;
    try {
        // The failure happens on the dispatcher's thread, so it is not fixed which write will meet
        // it. The count is merely far more than the queue can take in before that.
        for (int32_t i = 0; i < 100000; ++i) {
            pcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
        }
    } catch (const QEL_QueueClosedException& e) {
        text = pipetest::narrow(e.getMessage());
    }
    EXPECT_NE(text.find("write fails on purpose"), std::string::npos) << text;
    EXPECT_EQ(pcTask->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(mpcSink->getState(), QEL_Task::ABORTED);
    // The first write after the failure carries its text; later ones are refused with 9309, as the
    // task is already aborted.
    EXPECT_EQ(numberOf([&] { pcTask->write(makeMessage(mpcAllocator, "late")); }), 9309);
    // Messages left in the queue are still live blocks, so the count can return to the baseline
    // only after the release.
    pcTask->releaseResource();
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), baseline);  // the queued messages are gone
}

TEST_F(AsyncTaskTest, SuccessorFailureReachesAWaitingCloseAsTheFailureItself)
{
    mpcSink->failWriteAt = 2;
    // The same write that is to fail is held first. Messages 0 and 1 are through, 2 waits at the
    // gate, and 3 and 4 are queued, so the close is already waiting when the failure breaks out.
    mpcSink->holdAt = 2;
    mpcSink->pHold = &mGate;
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    for (int32_t i = 0; i < 5; ++i) {
        pcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
    }
    mpcSink->waitForWritesEntered(3);
    std::string kind;
    std::string text;
    {
        pipetest::TraceWatch watch(DEADLOCK_MAX);
        // kind and text are written on the closing thread and read only after its join. The order
        // of events is fixed by the watch: queue ended, gate opened, write fails.
        std::thread closer([&] {
            try {
                pcTask->closeBackup();
                kind = "none";
            } catch (const QEL_QueueClosedException& e) {
                kind = "queue closed";
            } catch (const QEL_IllegalStateException& e) {
                kind = "failure";
                text = pipetest::narrow(e.getMessage());
            } catch (...) {
                kind = "other";
            }
        });
        watch.waitFor(kClosePassedItsPut);
        mGate.open();
        closer.join();
    }
    EXPECT_EQ(kind, "failure");
    EXPECT_NE(text.find("write fails on purpose"), std::string::npos) << text;
    EXPECT_EQ(mpcSink->written(), numbers(0, 2));
    // A sink that failed gets no close afterwards.
    EXPECT_EQ(mpcSink->closes(), 0);
    EXPECT_EQ(pcTask->getState(), QEL_Task::ABORTED);
}

TEST_F(AsyncTaskTest, RestoreHandsOutEveryMessageThenTheEnd)
{
    // Prepared before start, since the dispatcher may begin reading as soon as the task runs.
    for (int32_t i = 0; i < 7; ++i) {
        mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::RESTORE, asTask(mpcSource));
    pcTask->start();
    const std::vector<std::string> got = readToTheEnd(*pcTask);
    EXPECT_EQ(got, numbers(0, 7));
    pcTask->releaseResource();  // returns: the dispatcher thread has ended
    EXPECT_EQ(pcTask->getTotalIn(), 7u);
}

TEST_F(AsyncTaskTest, RestoreWakesItsWaitingReaderOncePerBatchOfBlocks)
{
    constexpr int32_t kBlocks = 64;
    for (int32_t i = 0; i < kBlocks; ++i) {
        mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::RESTORE, asTask(mpcSource));
    QEL_CountedPointer<QEL_TaskQueue> pcQueue(new QEL_TaskQueue());
    // The test brings its own queue to read its counters later; it has to be in place before the
    // start.
    pcTask->setQueue(pcQueue);
    // Every block is read only once the reader waits for it: the reader is
    // the faster side, as the file writer behind a store read is.
    mpcSource->onRead = [&] {
        // Holds back each read of the source until the reader is waiting in the queue. That is the
        // costliest case: waking the reader for each block would take 64 wake-ups.
        while (pcQueue->waitingGetters() == 0) {
            std::this_thread::yield();
        }
    };
    pcTask->start();
    const std::vector<std::string> got = readToTheEnd(*pcTask);
    EXPECT_EQ(got, numbers(0, kBlocks));
    // One to make the reader wait in slices, then one a batch.
    EXPECT_LE(pcQueue->getterWakeUps(), uint64_t(1 + kBlocks / QEL_TaskQueue::WAKE_BATCH));
}

TEST_F(AsyncTaskTest, RestoreHandsOutWhatCameBeforeAFailureThenTheFailure)
{
    mpcSource->failReadAt = 2;
    for (int32_t i = 0; i < 5; ++i) {
        mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::RESTORE, asTask(mpcSource));
    pcTask->start();
    // The owner returned by read lives until the end of the full expression, so payloadOf works on
    // a live message.
    EXPECT_EQ(payloadOf(*pcTask->read()), "0");
    EXPECT_EQ(payloadOf(*pcTask->read()), "1");
    try {
        // The failure waits its turn behind the two good blocks and reaches the reader as the
        // source's own exception, not as a closed queue.
        pcTask->read();
        FAIL() << "no failure";
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_NE(pipetest::narrow(e.getMessage()).find("read fails on purpose"), std::string::npos);
    }
    EXPECT_EQ(pcTask->getState(), QEL_Task::ABORTED);
}

TEST_F(AsyncTaskTest, AbortWakesABlockedWriterAndRunsDownTheLine)
{
    mpcSink->pHold = &mGate;
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    pcTask->start();
    Writer writer(asTask(pcTask), mpcAllocator, 1000);
    // One message in the held sink and fifty in the queue, so the next write is stuck in put when
    // the abort comes. The gate stays shut: the abort alone has to wake the writer.
    writer.waitForReturned(51);
    pcTask->abort();
    writer.join();
    EXPECT_NE(writer.failure().find(kAbortText), std::string::npos) << writer.failure();
    EXPECT_EQ(mpcSink->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(mpcSink->aborts(), 1);
}

// A stream of so many blocks through one task, in either direction.
struct StreamEnd {
    const char* name;
    QEL_Task::Mode mode;
    int32_t blocks;
};

void PrintTo(const StreamEnd& row, std::ostream* os)
{
    *os << row.name;
}

class StreamEndTest : public AsyncTaskTest, public ::testing::WithParamInterface<StreamEnd> {};

// Every stream's end is met on the road, by the dispatcher of a backup and
// by the reader of a restore: an exception there (about 25 k instructions
// with its unwinding) was paid once a stream.
TEST_P(StreamEndTest, IsMetWithoutAClosedQueueRaised)
{
    const StreamEnd& row = GetParam();
    // Given to the task by the test so that closedRaises can be read after the stream has ended.
    QEL_CountedPointer<QEL_TaskQueue> pcQueue(new QEL_TaskQueue());
    if (row.mode == QEL_Task::BACKUP) {
        QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
        pcTask->setQueue(pcQueue);
        pcTask->start();
        for (int32_t i = 0; i < row.blocks; ++i) {
            pcTask->write(makeMessage(mpcAllocator, std::to_string(i)));
        }
        pcTask->closeBackup();
        EXPECT_EQ(mpcSink->written(), numbers(0, row.blocks));
        EXPECT_EQ(mpcSink->writtenAtClose(), row.blocks);
        EXPECT_EQ(pcTask->getState(), QEL_Task::CLOSED);
    } else {
        for (int32_t i = 0; i < row.blocks; ++i) {
            mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
        }
        QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::RESTORE, asTask(mpcSource));
        pcTask->setQueue(pcQueue);
        pcTask->start();
        EXPECT_EQ(readToTheEnd(*pcTask), numbers(0, row.blocks));
        // Waits for the dispatcher thread, so the counter below can no longer change.
        pcTask->releaseResource();
    }
    EXPECT_EQ(pcQueue->closedRaises(), 0u);
}

// Streams without a block meet the end as the very first thing, and 120 blocks exceed the fifty
// that the queue holds.
INSTANTIATE_TEST_SUITE_P(Streams, StreamEndTest,
                         ::testing::Values(StreamEnd{"BackupOfNoBlock", QEL_Task::BACKUP, 0},
                                           StreamEnd{"BackupOfThreeBlocks", QEL_Task::BACKUP, 3},
                                           StreamEnd{"BackupBeyondTheQueuesBound", QEL_Task::BACKUP, 120},
                                           StreamEnd{"RestoreOfNoBlock", QEL_Task::RESTORE, 0},
                                           StreamEnd{"RestoreOfSevenBlocks", QEL_Task::RESTORE, 7}),
                         [](const ::testing::TestParamInfo<StreamEnd>& info) { return info.param.name; });

TEST_F(AsyncTaskTest, SuccessorAndPolicyAreSetOnlyBeforeStart)
{
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    // Addresses are compared: the task hands out its successor's own table, not a copy.
    EXPECT_EQ(&pcTask->getPropertyTable(), &mpcSink->getPropertyTable());
    pcTask->start();
    EXPECT_EQ(numberOf([&] { pcTask->setSuccessor(asTask(mpcSink)); }), 9211);
    EXPECT_EQ(numberOf([&] { pcTask->setDispatchingPolicy(std::make_shared<QEL_ThreadServicePolicy>()); }), 9211);
    EXPECT_EQ(pcTask->getSuccessor().get(), mpcSink.get());
}

TEST_F(AsyncTaskTest, StartWithoutSuccessorIsRefused)
{
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, QEL_CountedPointer<QEL_Task>());
    // A null successor is accepted when it is set and refused only here; the task then stays in
    // its first state.
    EXPECT_EQ(numberOf([&] { pcTask->start(); }), 9203);
    EXPECT_EQ(pcTask->getState(), QEL_Task::CREATED);
}

TEST_F(AsyncTaskTest, CastChecksTheClass)
{
    QEL_CountedPointer<QEL_AsyncTask> pcTask = asyncTask(QEL_Task::BACKUP, asTask(mpcSink));
    // The cast returns a reference to the same object; a RecordingTask is refused with 9206.
    EXPECT_EQ(&QEL_AsyncTask::cast(*pcTask), pcTask.get());
    EXPECT_TRUE(pcTask->isA(QEL_WString(u"QEL_QueuedTask")));
    EXPECT_EQ(numberOf([&] { QEL_AsyncTask::cast(*mpcSink); }), 9206);
}

// A producer feeding blocks through a chain of asynchronous tasks into a sink.
class AsyncChainTest : public AsyncTaskTest {
protected:
    // Built from the far end backwards: the first task made gets pcEnd as its successor, each
    // further one gets the task before it, and the last is returned as the head. With n of 0 the
    // result is null.
    QEL_CountedPointer<QEL_AsyncTask> chain(QEL_Task::Mode mode, const QEL_CountedPointer<QEL_Task>& pcEnd, int32_t n)
    {
        QEL_CountedPointer<QEL_Task> pcNext = pcEnd;
        QEL_CountedPointer<QEL_AsyncTask> pcHead;
        for (int32_t i = 0; i < n; ++i) {
            pcHead = asyncTask(mode, pcNext);
            pcNext = QEL_CountedPointer<QEL_Task>(pcHead.get());
        }
        return pcHead;
    }
};

TEST_F(AsyncChainTest, BackupAndItsCloseTravelThroughThreeTasks)
{
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::BACKUP, asTask(mpcSink), 3);
    pcHead->start();
    for (int32_t i = 0; i < 500; ++i) {
        pcHead->write(makeMessage(mpcAllocator, std::to_string(i)));
    }
    pcHead->closeBackup();
    EXPECT_EQ(mpcSink->written(), numbers(0, 500));
    // Only the head was closed; each task along the line must be closed too by the time that call
    // returns.
    for (auto& pcTask : mTasks) {
        EXPECT_EQ(pcTask->getState(), QEL_Task::CLOSED);
    }
    EXPECT_EQ(mpcSink->getState(), QEL_Task::CLOSED);
}

TEST_F(AsyncChainTest, SinkFailureReachesTheProducer)
{
    mpcSink->failWriteAt = 10;
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::BACKUP, asTask(mpcSink), 3);
    pcHead->start();
    // Three queues of fifty and the messages in the dispatchers' hands are far fewer than 100000,
    // so the writer cannot finish before the failure has come back to it.
    Writer writer(asTask(pcHead), mpcAllocator, 100000);
    writer.join();
    EXPECT_NE(writer.failure().find("write fails on purpose"), std::string::npos) << writer.failure();
    for (auto& pcTask : mTasks) {
        EXPECT_EQ(pcTask->getState(), QEL_Task::ABORTED);
    }
}

TEST_F(AsyncChainTest, ProducerAbortReachesTheSink)
{
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::BACKUP, asTask(mpcSink), 3);
    pcHead->start();
    pcHead->write(makeMessage(mpcAllocator, "0"));
    pcHead->abort();
    // The abort passes from task to task on other threads, so the test waits for it. Whether
    // message "0" still arrived is left open and not checked.
    mpcSink->waitForAbort();
    EXPECT_EQ(mpcSink->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(numberOf([&] { pcHead->write(makeMessage(mpcAllocator, "late")); }), 9309);
}

TEST_F(AsyncChainTest, SinkAbortReachesTheProducer)
{
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::BACKUP, asTask(mpcSink), 3);
    pcHead->start();
    pcHead->write(makeMessage(mpcAllocator, "0"));
    // Nothing is aborted at the head: the writes that follow have to run into the abort coming
    // back up the line.
    mpcSink->abort();
    Writer writer(asTask(pcHead), mpcAllocator, 100000);
    writer.join();
    EXPECT_NE(writer.failure().find(kAbortText), std::string::npos) << writer.failure();
    EXPECT_EQ(pcHead->getState(), QEL_Task::ABORTED);
}

TEST_F(AsyncChainTest, ReaderAbortReachesTheSource)
{
    // More blocks than three queues of fifty can hold, so the source still has some left when the
    // reader aborts after the first.
    for (int32_t i = 0; i < 500; ++i) {
        mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::RESTORE, asTask(mpcSource), 3);
    pcHead->start();
    EXPECT_EQ(payloadOf(*pcHead->read()), "0");
    pcHead->abort();
    mpcSource->waitForAbort();
    EXPECT_EQ(mpcSource->getState(), QEL_Task::ABORTED);
    EXPECT_EQ(numberOf([&] { pcHead->read(); }), 9309);
}

TEST_F(AsyncChainTest, RestoreEndAndFailureTravelBackThroughThreeTasks)
{
    for (int32_t i = 0; i < 120; ++i) {
        mpcSource->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcHead = chain(QEL_Task::RESTORE, asTask(mpcSource), 3);
    pcHead->start();
    std::vector<std::string> got;
    for (QEL_OnlyPointer<QEL_DataMessage> pMessage = pcHead->read(); pMessage.get() != nullptr;
         pMessage = pcHead->read()) {
        got.push_back(payloadOf(*pMessage));
    }
    EXPECT_EQ(got, numbers(0, 120));

    QEL_CountedPointer<RecordingTask> pcFailing(new RecordingTask(QEL_Task::RESTORE));
    pcFailing->failReadAt = 3;
    for (int32_t i = 0; i < 10; ++i) {
        pcFailing->prepareRead(makeMessage(mpcAllocator, std::to_string(i)));
    }
    QEL_CountedPointer<QEL_AsyncTask> pcOther = chain(QEL_Task::RESTORE, asTask(pcFailing), 3);
    pcOther->start();
    // Outside the lambda, so that the blocks read before the failure survive the exception.
    std::vector<std::string> before;
    const int32_t number = numberOf([&] {
        for (QEL_OnlyPointer<QEL_DataMessage> pMessage = pcOther->read(); pMessage.get() != nullptr;
             pMessage = pcOther->read()) {
            before.push_back(payloadOf(*pMessage));
        }
    });
    // The number of the source's own failure, carried back through three queues, and not the 9309
    // that a read from an already aborted task gives.
    EXPECT_EQ(number, 9211);
    EXPECT_EQ(before, numbers(0, 3));
}

}  // namespace
