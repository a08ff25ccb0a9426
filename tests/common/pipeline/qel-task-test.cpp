/*
 * Drives a recording task through its life and checks what each operation may do in each state.
 * The states are 0 created, 1 running, 2 closing, 3 closed, 4 failed and 5 aborted. When a read or
 * write fails, the task goes to failed and its error handler may set it running again; otherwise
 * it goes on to aborted and the caller gets the error. A table covers single operations, and the
 * tests after it cover handlers, listeners, byte totals, a second thread during the close and
 * timing.
 */
#include "common/pipeline/qel-task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pipeline/qel-perfmonallocator.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-weakreference.h"
#include "library/util/qel-stopwatch.h"
#include "pipeline-test-support.h"
#include "recording-task.h"

namespace {

using pipetest::makeMessage;
using pipetest::numberOf;
using pipetest::RecordingTask;
using Mode = QEL_Task::Mode;

QEL_CountedPointer<QEL_DataBlockAllocator> plainAllocator()
{
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator());
}

// One operation on a task brought into a state first: what it raises, the
// state it leaves and how often it reached doCloseBackup and doAbort.
struct StateCase {
    const char* name;
    Mode mode;
    // Runs outside the check for errors, so it must not raise anything itself.
    std::function<void(RecordingTask&)> before;
    std::function<void(RecordingTask&)> op;
    // Error number the operation raises, or 0 if it must return normally.
    int32_t expected;
    int32_t stateAfter;
    // Counts calls and not successes: a close that fails inside the task still counts as 1.
    int32_t closes;
    int32_t aborts;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

void start(RecordingTask& t)
{
    t.start();
}
void write(RecordingTask& t)
{
    t.write(makeMessage(plainAllocator(), "data"));
}
void read(RecordingTask& t)
{
    t.read();
}
void close(RecordingTask& t)
{
    t.closeBackup();
}
void abortTask(RecordingTask& t)
{
    t.abort();
}
// For cases that test a task just created, in state 0.
void nothing(RecordingTask&) {}

// Chains two steps into one, for states that take more than one operation to reach. Both are
// captured by value, because the result is stored in the table and outlives the parameters.
std::function<void(RecordingTask&)> then(std::function<void(RecordingTask&)> a, std::function<void(RecordingTask&)> b)
{
    return [a, b](RecordingTask& t) {
        a(t);
        b(t);
    };
}

// Takes the parameter interface separately, because PipelineTest already brings the googletest
// base class and TestWithParam would add a second one.
class TaskStateTable : public pipetest::PipelineTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(TaskStateTable, AllowsEachOperationOnlyInItsStates)
{
    const StateCase& c = GetParam();
    QEL_CountedPointer<RecordingTask> pcTask(new RecordingTask(c.mode));
    c.before(*pcTask);
    // The counts and the state are checked after a refusal as well, so an operation that raises
    // the right error but still touches the task is noticed.
    EXPECT_EQ(numberOf([&] { c.op(*pcTask); }), c.expected);
    EXPECT_EQ(pcTask->getState(), c.stateAfter);
    EXPECT_EQ(pcTask->closes(), c.closes);
    EXPECT_EQ(pcTask->aborts(), c.aborts);
}

const auto B = QEL_Task::BACKUP;
const auto R = QEL_Task::RESTORE;

// Each row gives name, mode, preparation, operation, error number, final state, closes and aborts.
// WriteAborted, for example, starts and aborts the task, then expects the write to raise 9309 and
// leave state 5 with no close and one abort. Reading, writing or closing an aborted task gives
// 9309, but starting one gives 9211 like other wrong states. Closing twice and aborting an ended
// task are allowed and do nothing. In the last three rows the step inside the task fails: the
// error reaches the caller and the task is aborted once.
INSTANTIATE_TEST_SUITE_P(
    States, TaskStateTable,
    ::testing::Values(
        StateCase{"StartCreated", B, nothing, start, 0, 1, 0, 0},
        StateCase{"StartTwice", B, start, start, 9211, 1, 0, 0},
        StateCase{"StartAborted", B, abortTask, start, 9211, 5, 0, 1},
        StateCase{"WriteBeforeStart", B, nothing, write, 9211, 0, 0, 0},
        StateCase{"WriteAborted", B, then(start, abortTask), write, 9309, 5, 0, 1},
        StateCase{"WriteClosed", B, then(start, close), write, 9211, 3, 1, 0},
        StateCase{"WriteToRestoreTask", R, start, write, 9211, 1, 0, 0},
        StateCase{"ReadFromBackupTask", B, start, read, 9211, 1, 0, 0},
        StateCase{"ReadBeforeStart", R, nothing, read, 9211, 0, 0, 0},
        StateCase{"ReadAborted", R, then(start, abortTask), read, 9309, 5, 0, 1},
        StateCase{"CloseRunning", B, start, close, 0, 3, 1, 0},
        StateCase{"SecondCloseDoesNothing", B, then(start, close), close, 0, 3, 1, 0},
        StateCase{"CloseRestoreTask", R, start, close, 9202, 1, 0, 0},
        StateCase{"CloseAborted", B, then(start, abortTask), close, 9309, 5, 0, 1},
        StateCase{"CloseBeforeStart", B, nothing, close, 9211, 0, 0, 0},
        StateCase{"AbortCreated", B, nothing, abortTask, 0, 5, 0, 1},
        StateCase{"AbortClosedDoesNothing", B, then(start, close), abortTask, 0, 3, 1, 0},
        StateCase{"AbortAbortedDoesNothing", B, then(start, abortTask), abortTask, 0, 5, 0, 1},
        StateCase{"ReleaseRunningAborts", B, start, [](RecordingTask& t) { t.releaseResource(); }, 0, 5, 0, 1},
        StateCase{"ReleaseClosedKeepsIt", B, then(start, close), [](RecordingTask& t) { t.releaseResource(); }, 0,
                  3, 1, 0},
        StateCase{"PerformanceTraceAfterStart", B, start, [](RecordingTask& t) { t.setPerformanceTrace(true); },
                  9211, 1, 0, 0},
        StateCase{"SuccessorRefused", B, nothing,
                  [](RecordingTask& t) { t.setSuccessor(QEL_CountedPointer<QEL_Task>()); }, 9201, 0, 0, 0},
        StateCase{"FailingWriteAborts", B, [](RecordingTask& t) { t.failWriteAt = 0; t.start(); }, write, 9211, 5,
                  0, 1},
        StateCase{"FailingReadAborts", R, [](RecordingTask& t) { t.failReadAt = 0; t.start(); }, read, 9211, 5, 0,
                  1},
        StateCase{"FailingCloseAborts", B, [](RecordingTask& t) { t.failClose = true; t.start(); }, close, 9211, 5,
                  1, 1}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Each test gets new tasks in the created state, one per mode; a test that needs them running
// starts them itself.
class TaskTest : public pipetest::PipelineTest {
protected:
    QEL_CountedPointer<RecordingTask> mpcBackup{new RecordingTask(QEL_Task::BACKUP)};
    QEL_CountedPointer<RecordingTask> mpcRestore{new RecordingTask(QEL_Task::RESTORE)};
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator = plainAllocator();
};

TEST_F(TaskTest, WrongStateOfAReadNamesClassAndState)
{
    try {
        // The task was never started, so the message has to name the class followed by state 0.
        mpcRestore->read();
        FAIL() << "no exception";
    } catch (const QEL_Exception& e) {
        EXPECT_NE(pipetest::narrow(e.getMessage()).find("RecordingTask 0"), std::string::npos);
    }
}

// Sets the task running again, so the failed operation counts as handled.
class ResumingHandler : public QEL_Task::ErrorHandler {
public:
    // oldState is the state before the failure, so putting it back takes the task out of failed.
    // The task looks at its state after the handler returns to decide whether to go on or abort.
    void onWriteError(QEL_Exception&, QEL_Task& task, int32_t oldState) override { task.setState(oldState); }
    void onReadError(QEL_Exception&, QEL_Task& task, int32_t oldState) override { task.setState(oldState); }
};

class ThrowingHandler : public QEL_Task::ErrorHandler {
public:
    // Raises the error it was given out of the handler itself. Only writes are covered; a failing
    // read would use the handler of the base class.
    void onWriteError(QEL_Exception& e, QEL_Task&, int32_t) override { e.raise(); }
};

TEST_F(TaskTest, HandlerThatResumesAReadMakesItReadAgain)
{
    // Attempts are counted from 0, so the first one fails and the repeat after the handler
    // succeeds.
    mpcRestore->failReadAt = 0;
    mpcRestore->prepareRead(makeMessage(mpcAllocator, "next"));
    mpcRestore->setErrorHandler(QEL_OnlyPointer<QEL_Task::ErrorHandler>(new ResumingHandler()));
    mpcRestore->start();
    // One call from outside, two attempts inside: the first fails, the handler resumes the task,
    // and the second delivers the prepared message.
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mpcRestore->read();
    ASSERT_NE(pMessage.get(), nullptr);
    EXPECT_EQ(pipetest::payloadOf(*pMessage), "next");
    EXPECT_EQ(mpcRestore->getState(), QEL_Task::RUNNING);
    EXPECT_EQ(mpcRestore->read().get(), nullptr);  // end of the data
    // The four bytes of "next" count once; the failed attempt adds nothing.
    EXPECT_EQ(mpcRestore->getTotalIn(), 4u);
}

TEST_F(TaskTest, HandlerThatResumesAWriteLetsItReturn)
{
    mpcBackup->failWriteAt = 0;
    mpcBackup->setErrorHandler(QEL_OnlyPointer<QEL_Task::ErrorHandler>(new ResumingHandler()));
    mpcBackup->start();
    // Unlike a read, a failed write is not repeated. It returns as if it had worked and its
    // message is dropped, so a handler that resumes a write accepts the loss.
    EXPECT_EQ(numberOf([&] { mpcBackup->write(makeMessage(mpcAllocator, "lost")); }), 0);
    mpcBackup->write(makeMessage(mpcAllocator, "kept"));
    EXPECT_EQ(mpcBackup->written(), std::vector<std::string>{"kept"});
    EXPECT_EQ(mpcBackup->aborts(), 0);
}

TEST_F(TaskTest, FailingHandlerIsIgnoredAndTheTaskAborts)
{
    mpcBackup->failWriteAt = 0;
    mpcBackup->setErrorHandler(QEL_OnlyPointer<QEL_Task::ErrorHandler>(new ThrowingHandler()));
    mpcBackup->start();
    // The caller gets the error of the write, and the task ends as if it had no handler.
    EXPECT_EQ(numberOf([&] { mpcBackup->write(makeMessage(mpcAllocator, "x")); }), 9211);
    EXPECT_EQ(mpcBackup->getState(), QEL_Task::ABORTED);
}

TEST_F(TaskTest, TotalCountsThePayloadLengthsOfTheHeaders)
{
    mpcBackup->start();
    mpcBackup->write(makeMessage(mpcAllocator, "abc"));
    mpcBackup->write(makeMessage(mpcAllocator, "de"));
    // 3 bytes of "abc" and 2 of "de" make 5. This task passes on what it takes, so in and out
    // agree, while the success total stays 0 until the close has finished.
    EXPECT_EQ(mpcBackup->getTotalIn(), 5u);
    EXPECT_EQ(mpcBackup->getTotalOut(), 5u);
    EXPECT_EQ(mpcBackup->getSuccessTotal(), 0u);  // not yet closed
    mpcBackup->closeBackup();
    EXPECT_EQ(mpcBackup->getSuccessTotal(), 5u);
}

TEST_F(TaskTest, SuccessTotalOfAnAbortedTaskIsZero)
{
    mpcBackup->start();
    mpcBackup->write(makeMessage(mpcAllocator, "abc"));
    mpcBackup->abort(false);
    // Three bytes were taken in, but an abort makes none of them count as saved.
    EXPECT_EQ(mpcBackup->getSuccessTotal(), 0u);
    QEL_CountedPointer<RecordingTask> pcLibraryEnd(new RecordingTask(QEL_Task::RESTORE));
    pcLibraryEnd->start();
    pcLibraryEnd->abort(true);
    EXPECT_EQ(pcLibraryEnd->getSuccessTotal(), 0u);  // nothing was read
}

TEST_F(TaskTest, SuccessIsOnlyAskedOfARegisteredTask)
{
    // A task that no manager knows cannot tell success and raises an error instead of answering
    // false.
    EXPECT_EQ(numberOf([&] { mpcBackup->isSuccessful(); }), 9202);
    QEL_CountedPointer<QEL_SessionManager> pcManager(new QEL_SessionManager(QEL_FakeMode()));
    pcManager->addHeadTask(QEL_DataKey(QEL_WString("/d/a"), QEL_WString("2024010112000001")),
                           QEL_CountedPointer<QEL_Task>(mpcBackup.get()));
    // Once registered, the task may be asked at any time; before its close the answer is false.
    EXPECT_FALSE(mpcBackup->isSuccessful());
    pcManager->startBackup(QEL_BackupMessage(), {}, {});
    // This also starts the head task, which the test never does itself; without it the close below
    // would be refused.
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
    mpcBackup->closeBackup();
    EXPECT_TRUE(mpcBackup->isSuccessful());
    // The manager is done because its only head task has closed.
    EXPECT_EQ(pcManager->getState(), QEL_SessionManager::DONE);
}

// Records every state change it is told.
class RecordingListener : public QEL_Task::StateListener {
public:
    explicit RecordingListener(std::vector<std::pair<int32_t, int32_t>>* pChanges, bool failFromFailed = false)
        : mpChanges(pChanges),
          mFailFromFailed(failFromFailed)
    {}
    // The change is stored before the listener may throw, so the list is complete even for changes
    // it fails on.
    void stateChanged(int32_t oldState, int32_t newState, QEL_Task&) override
    {
        mpChanges->emplace_back(oldState, newState);
        // Relies on the order of the states: failed is 4 and aborted is 5, and everything below is
        // a normal step.
        if (mFailFromFailed && newState >= QEL_Task::FAILED) {
            throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", "listener", 1));
        }
    }

private:
    // Not owned; the vector belongs to the test, which reads it after the task has changed state.
    std::vector<std::pair<int32_t, int32_t>>* mpChanges;
    bool mFailFromFailed;
};

using Changes = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(TaskTest, ListenersAreToldEveryChangeOnce)
{
    Changes changes;
    mpcBackup->addStateListener(QEL_OnlyPointer<QEL_Task::StateListener>(new RecordingListener(&changes)));
    mpcBackup->start();
    mpcBackup->closeBackup();
    mpcBackup->closeBackup();
    // Created to running, then closing, then closed. The second close adds no entry.
    EXPECT_EQ(changes, (Changes{{0, 1}, {1, 2}, {2, 3}}));
}

TEST_F(TaskTest, ListenerFailuresOfAFailingTaskDoNotHideTheFailure)
{
    Changes changes;
    mpcBackup->failWriteAt = 0;
    mpcBackup->addStateListener(QEL_OnlyPointer<QEL_Task::StateListener>(new RecordingListener(&changes, true)));
    mpcBackup->start();
    // The listener throws 9202 at both failing steps, yet the write still raises its own 9211. The
    // different numbers show which error reached the caller.
    EXPECT_EQ(numberOf([&] { mpcBackup->write(makeMessage(mpcAllocator, "x")); }), 9211);
    // The step from 4 to 5 proves that the exception thrown at 4 did not stop the abort.
    EXPECT_EQ(changes, (Changes{{0, 1}, {1, 4}, {4, 5}}));
    EXPECT_EQ(mpcBackup->getState(), QEL_Task::ABORTED);
}

TEST_F(TaskTest, CloseReleasesTheStateLockWhileTheTaskCloses)
{
    // No state has the value -1, so it would show that the other thread never stored one.
    int32_t seenByOtherThread = -1;
    mpcBackup->onClose = [&] {
        // getState takes the state lock; a close that kept it would hang here.
        std::thread other([&] { seenByOtherThread = mpcBackup->getState(); });
        // The join keeps the close waiting until the state was read, so the value seen is the one
        // during the close.
        other.join();
    };
    mpcBackup->start();
    mpcBackup->closeBackup();
    EXPECT_EQ(seenByOtherThread, QEL_Task::CLOSING);
    EXPECT_EQ(mpcBackup->getState(), QEL_Task::CLOSED);
}

TEST_F(TaskTest, AbortDuringTheCloseMakesTheCloseFail)
{
    // The abort is complete before the hook returns. The close then must not set closed over
    // aborted; it raises the error for an aborted task instead.
    mpcBackup->onClose = [&] {
        std::thread other([&] { mpcBackup->abort(); });
        other.join();
    };
    mpcBackup->start();
    EXPECT_EQ(numberOf([&] { mpcBackup->closeBackup(); }), 9309);
    EXPECT_EQ(mpcBackup->getState(), QEL_Task::ABORTED);
}

TEST_F(TaskTest, PerformanceTraceTimesTheStepsOfTheMode)
{
    // Has to precede the start, because a running task refuses to change the setting.
    mpcBackup->setPerformanceTrace(true);
    EXPECT_TRUE(mpcBackup->isPerformanceTraceOn());
    mpcBackup->start();
    mpcBackup->write(makeMessage(mpcAllocator, "a"));
    mpcBackup->write(makeMessage(mpcAllocator, "b"));
    // One hit for each write. The watch must be stopped between calls, or the caller's own time
    // would count as work of the task.
    EXPECT_EQ(mpcBackup->getPerformance().getHits(), 2);
    EXPECT_FALSE(mpcBackup->getPerformance().isRunning());
    mpcBackup->closeBackup();
    // The close has its own watch, so a slow close does not distort the figures of the writes.
    EXPECT_EQ(mpcBackup->getClosePerformance().getHits(), 1);

    QEL_CountedPointer<RecordingTask> pcQuiet(new RecordingTask(QEL_Task::BACKUP));
    EXPECT_FALSE(pcQuiet->isPerformanceTraceOn());
    pcQuiet->start();
    pcQuiet->write(makeMessage(mpcAllocator, "a"));
    // Without the trace the write works as usual but leaves the watch untouched.
    EXPECT_EQ(pcQuiet->getPerformance().getHits(), 0);
}

// Returns the same tick on each call, so any measured time comes out as 0.
uint32_t frozenTick()
{
    return 5000;
}

TEST_F(TaskTest, BusyShareIsZeroWhenNoTimeHasPassed)
{
    // Replaces the tick source outside the fixture, so it has to be put back at the end or later
    // tests would run with a clock that stands still. The inner block lets the task go while the
    // frozen source is still set.
    setTickSource(frozenTick);
    {
        QEL_CountedPointer<RecordingTask> pcTask(new RecordingTask(QEL_Task::BACKUP));
        pcTask->setPerformanceTrace(true);
        pcTask->start();
        pcTask->getPerformanceRecord();  // asks for the next write to measure
        pcTask->write(makeMessage(mpcAllocator, "abcd"));
        const QEL_Task::PerformanceRecord record = pcTask->getPerformanceRecord();
        // The busy share relates working time to elapsed time, and here both are 0; the answer
        // must be 0 and not the result of a division by zero.
        EXPECT_EQ(record.busy, 0);
        EXPECT_EQ(record.bytesIn, 4.0);
        EXPECT_EQ(record.state, QEL_Task::RUNNING);
        EXPECT_FALSE(record.success);
        pcTask->closeBackup();
        // Success turns true with the close, though no time has passed on the frozen clock.
        EXPECT_TRUE(pcTask->getPerformanceRecord().success);
    }
    setTickSource(nullptr);
}

TEST_F(TaskTest, MonitoringPropertyFollowsTheMode)
{
    // The monitor times the task itself, under its performance lock; the
    // properties of two tasks never merge.
    QEL_OnlyPointer<QEL_DataBlockAllocator::Property> pBackup = mpcBackup->createPerfMonProperty();
    QEL_OnlyPointer<QEL_DataBlockAllocator::Property> pAgain = mpcBackup->createPerfMonProperty();
    // Checked by class name first and as an ASSERT, because the reference cast below would throw
    // on any other class.
    ASSERT_TRUE(pBackup->isInstanceOf(QEL_WString("QEL_PerfMonAllocator::Property")));
    auto& monitor = dynamic_cast<QEL_PerfMonAllocator::Property&>(*pBackup);
    // The owner is turned into a counted pointer before comparing, and it has to be the task that
    // created the property.
    EXPECT_EQ(QEL_CountedPointer<QEL_Task>(monitor.getOwner()).get(), mpcBackup.get());
    EXPECT_NE(monitor.getLock(), nullptr);
    EXPECT_NO_THROW(pBackup->mergeData(*pAgain));
}

TEST_F(TaskTest, AbortingExceptionKeepsItsClassThroughCloneAndRaise)
{
    const QEL_Task::AbortingException original(__FILE__, __LINE__);
    EXPECT_EQ(original.getMessage().getNumber(), 9309);
    // The caller owns the clone, so it goes straight into a unique pointer.
    std::unique_ptr<QEL_Exception> pClone(original.clone());
    // A clone that copied only the base class would fail here.
    ASSERT_NE(dynamic_cast<QEL_Task::AbortingException*>(pClone.get()), nullptr);
    try {
        // Called through the base class, yet it must throw the derived class. A plain
        // QEL_Exception would pass the handler below and fail the test.
        pClone->raise();
        FAIL() << "raise returned";
    } catch (const QEL_Task::AbortingException& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 9309);
    }
}

TEST_F(TaskTest, CastAcceptsTasks)
{
    // The cast gives back the same object, so the addresses must match.
    EXPECT_EQ(&QEL_Task::cast(*mpcBackup), mpcBackup.get());
    EXPECT_TRUE(mpcBackup->isA(QEL_WString(u"QEL_Task")));
    // A plain task is not an asynchronous one; isA accepts only names of classes the object really
    // has.
    EXPECT_FALSE(mpcBackup->isA(QEL_WString(u"QEL_AsyncTask")));
}

}  // namespace
