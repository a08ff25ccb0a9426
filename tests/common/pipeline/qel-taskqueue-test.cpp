/*
 * Exercises the bounded message queue that links pipeline tasks, then the queued tasks that read
 * from it and write into it. Data messages usually carry their position as text, so order and loss
 * show in the payloads taken out again. Failures are compared by message number, where 0 stands
 * for a call that raised nothing, or by the text of the reason the queue was closed with. Where a
 * second thread blocks on the queue or a barrier, the test thread releases it and joins it before
 * reading what it recorded.
 */
#include "common/pipeline/qel-taskqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/pipeline/qel-barriermessage.h"
#include "common/pipeline/qel-controlmessage.h"
#include "common/pipeline/qel-messagequeue.h"
#include "common/pipeline/qel-queuedtask.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/thread/qel-barrier.h"
#include "tests/library/base/block-counter-test-support.h"
#include "pipeline-test-support.h"
#include "recording-task.h"

namespace {

using pipetest::makeMessage;
using pipetest::numberOf;
using pipetest::payloadOf;

// Each call builds a new exception because close and abort take ownership of it. The text is the
// part the tests look for later in what the queue raises.
QEL_OnlyPointer<QEL_Exception> reason(const char* text)
{
    return QEL_OnlyPointer<QEL_Exception>(
        new QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "queue-test", 7, text)));
}

// The text a call's QEL_QueueClosedException carries; "" when none is raised.
std::string closedText(const std::function<void()>& call)
{
    // Only the closed-queue exception is turned into text. Any other type passes through, and
    // inside one of the test threads that would end the whole process.
    try {
        call();
    } catch (const QEL_QueueClosedException& e) {
        return pipetest::narrow(e.getMessage());
    }
    return "";
}

class TaskQueueTest : public pipetest::PipelineTest {
protected:
    // Releases the typed message into a pointer to the base class, the form put accepts. Ownership
    // passes on to whoever receives the result.
    QEL_OnlyPointer<QEL_TaskMessage> data(const std::string& payload)
    {
        return QEL_OnlyPointer<QEL_TaskMessage>(makeMessage(mpcAllocator, payload).release());
    }
    // Goes through the task queue's own get, so control messages ahead of the next data message
    // are carried out on the way. The cast to a reference throws if anything but a data message
    // comes back.
    std::string take(QEL_TaskQueue& queue)
    {
        QEL_OnlyPointer<QEL_TaskMessage> pMessage = queue.get();
        return payloadOf(dynamic_cast<QEL_DataMessage&>(*pMessage));
    }

    // Every test gets a new allocator and a new, open queue. Members are destroyed in reverse
    // order, so the fixture lets go of the queue before the allocator.
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator{new QEL_DataBlockAllocator()};
    QEL_CountedPointer<QEL_TaskQueue> mpcQueue{new QEL_TaskQueue()};
};

TEST_F(TaskQueueTest, BoundBelowOneIsRefused)
{
    EXPECT_EQ(numberOf([] { QEL_MessageQueue<QEL_TaskMessage> queue(0); }), 9206);
}

TEST_F(TaskQueueTest, FiftyPutsFitAndTheFiftyFirstWaitsForRoom)
{
    // A time limit of 0 means waiting without end, so a queue with room for fewer than 50 elements
    // would hang here instead of failing.
    for (int i = 0; i < 50; ++i) {
        mpcQueue->put(data(std::to_string(i)), 0);
    }
    // Taken with the 50 elements already queued, so the refused put must leave exactly this count
    // behind.
    const int64_t live = QEL_DataBlock::getLiveCount();
    // No getter runs: the put can only end by its time limit.
    EXPECT_EQ(numberOf([&] { mpcQueue->put(data("late"), 1); }), 9216);
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), live);  // the refused element is gone
    EXPECT_EQ(take(*mpcQueue), "0");
    // Taking "0" left 49 elements, so this put fills the last free place at once. "now" must then
    // come out behind "1" to "49".
    mpcQueue->put(data("now"), 1);
    for (int i = 1; i < 50; ++i) {
        EXPECT_EQ(take(*mpcQueue), std::to_string(i));
    }
    EXPECT_EQ(take(*mpcQueue), "now");
}

TEST_F(TaskQueueTest, GetOfAnEmptyQueueEndsByItsTimeLimit)
{
    // The qualified name selects the base queue's get, which accepts a time limit.
    EXPECT_EQ(numberOf([&] { mpcQueue->QEL_MessageQueue<QEL_TaskMessage>::get(1); }), 9216);
}

TEST_F(TaskQueueTest, CloseWithAReasonWakesTheGetterWithTheReasonsText)
{
    std::string seen;
    // The close may come before or after this thread starts to wait; both orders must give the
    // same text. The string needs no lock because it is read only after the join.
    std::thread getter([&] { seen = closedText([&] { mpcQueue->get(); }); });
    mpcQueue->close(reason("the storage task failed"));
    getter.join();
    EXPECT_NE(seen.find("the storage task failed"), std::string::npos) << seen;

    // The first reason stays: a second close changes neither what get raises nor what getReason
    // returns.
    mpcQueue->close(reason("a later reason"));
    const std::string again = closedText([&] { mpcQueue->get(); });
    EXPECT_NE(again.find("the storage task failed"), std::string::npos) << again;
    EXPECT_NE(pipetest::narrow(mpcQueue->getReason()->getMessage()).find("the storage task failed"), std::string::npos);
}

TEST_F(TaskQueueTest, ClosedQueueHandsOutWhatItHoldsInOrder)
{
    for (int i = 0; i < 5; ++i) {
        mpcQueue->put(data(std::to_string(i)), 0);
    }
    // A null pointer closes the queue without a reason, the ordinary end of a stream. New elements
    // are refused from here on, while the five queued ones can still be taken.
    mpcQueue->close(QEL_OnlyPointer<QEL_Exception>());
    EXPECT_EQ(numberOf([&] { mpcQueue->put(data("late"), 0); }), 9218);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(take(*mpcQueue), std::to_string(i));
    }
    // Only now, with the last element gone, does get report the closed queue. Asking for a reason
    // that was never given is an error with its own number.
    EXPECT_EQ(numberOf([&] { mpcQueue->get(); }), 9218);
    EXPECT_EQ(numberOf([&] { mpcQueue->getReason(); }), 9203);
}

// The end of a closed queue costs no message text until someone reads it
// (the end of every stream raises one and its reader drops it); read, it is
// VQM9218E as before.
struct ClosedEndCase {
    const char* name;
    // Both cases receive a finished message, though only the put uses it, so that building it
    // stays outside the measured part.
    std::function<void(QEL_TaskQueue&, QEL_OnlyPointer<QEL_TaskMessage>)> call;
};

void PrintTo(const ClosedEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosedQueueEnd : public TaskQueueTest, public ::testing::WithParamInterface<ClosedEndCase> {};

TEST_P(ClosedQueueEnd, FormatsNoTextUntilItIsRead)
{
    mpcQueue->close(QEL_OnlyPointer<QEL_Exception>());
    // Built before the counter exists; otherwise the message's own allocations would be counted as
    // the cost of the exception.
    QEL_OnlyPointer<QEL_TaskMessage> pMessage = data("late");
    std::unique_ptr<QEL_QueueClosedException> pCaught;
    int64_t blocks = -1;
    {
        socktest::BlockCounter counter;
        try {
            GetParam().call(*mpcQueue, std::move(pMessage));
        } catch (const QEL_QueueClosedException& e) {
            // The caught object ends with the handler, so a copy is kept for reading after the
            // count is taken.
            pCaught.reset(e.clone());
        }
        // Has to be read before getMessage below, since that call is what formats the text.
        blocks = counter.blocks();
    }
    ASSERT_NE(pCaught, nullptr);
    // At most the call stack it keeps (the formatted text took four more).
    EXPECT_LE(blocks, 1);
    EXPECT_EQ(pCaught->getReason(), nullptr);
    const QEL_MsgString message = pCaught->getMessage();
    EXPECT_EQ(message.getNumber(), 9218);
    const std::string text = pipetest::narrow(message);
    // Searching backwards from position 0 matches only at the start of the text. The prefix stops
    // before the line number, so the queue's source may shift without breaking the test.
    EXPECT_EQ(text.rfind("VQM9218E: The queue is closed (qel-messagequeue, line ", 0), 0u) << text;
}

// The names become part of the test names, so they must be unique and may not contain spaces.
INSTANTIATE_TEST_SUITE_P(Ends, ClosedQueueEnd,
                         ::testing::Values(ClosedEndCase{"GetOfTheEmptyQueue",
                                                         [](QEL_TaskQueue& queue, QEL_OnlyPointer<QEL_TaskMessage>) {
                                                             queue.QEL_MessageQueue<QEL_TaskMessage>::get();
                                                         }},
                                           ClosedEndCase{"PutOfAnElement",
                                                         [](QEL_TaskQueue& queue, QEL_OnlyPointer<QEL_TaskMessage> m) {
                                                             queue.put(std::move(m), 0);
                                                         }}),
                         [](const ::testing::TestParamInfo<ClosedEndCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TaskQueueTest, AbortDiscardsTheQueueAndWakesABlockedPutter)
{
    // Taken before anything is queued, so abort has to free all 50 elements and the refused put
    // has to free its own.
    const int64_t live = QEL_DataBlock::getLiveCount();
    for (int i = 0; i < 50; ++i) {
        mpcQueue->put(data(std::to_string(i)), 0);
    }
    std::string seen;
    // With 50 elements queued this put finds no room and waits without a limit. Should abort run
    // first, the put meets a closed queue instead and carries the same text.
    std::thread putter([&] { seen = closedText([&] { mpcQueue->put(data("blocked"), 0); }); });
    mpcQueue->abort(reason("aborted by the session"));
    putter.join();
    EXPECT_NE(seen.find("aborted by the session"), std::string::npos) << seen;
    EXPECT_EQ(QEL_DataBlock::getLiveCount(), live);
    EXPECT_EQ(numberOf([&] { mpcQueue->get(); }), 9218);
}

TEST_F(TaskQueueTest, AbortReplacesTheReasonOnlyWhileElementsAreQueued)
{
    // Closed and empty before the abort, so the later reason is not taken over and getReason still
    // finds none.
    QEL_CountedPointer<QEL_TaskQueue> pcDrained(new QEL_TaskQueue());
    pcDrained->close(QEL_OnlyPointer<QEL_Exception>());
    pcDrained->abort(reason("too late"));
    EXPECT_EQ(numberOf([&] { pcDrained->getReason(); }), 9203);

    // One element is still queued when abort comes, so "second" takes the place of "first".
    mpcQueue->put(data("pending"), 0);
    mpcQueue->close(reason("first"));
    mpcQueue->abort(reason("second"));
    EXPECT_NE(pipetest::narrow(mpcQueue->getReason()->getMessage()).find("second"), std::string::npos);
}

// Counts what it carries out; the message goes with the call.
class CountingAction : public QEL_ControlMessage::Action {
public:
    void execute(QEL_OnlyPointer<QEL_ControlMessage> /*pMessage*/, QEL_TaskQueue& /*queue*/) override { ++mCount; }
    int32_t mCount = 0;
};

TEST_F(TaskQueueTest, ControlMessageIsCarriedOutAndNeverReturned)
{
    // The message is given the address of this local object, while the queue belongs to the
    // fixture and lives longer. The message therefore has to be used up before the test returns.
    CountingAction action;
    mpcQueue->put(data("first"), 0);
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(new QEL_ControlMessage(&action)), 0);
    mpcQueue->put(data("second"), 0);
    EXPECT_EQ(take(*mpcQueue), "first");
    // Taking "first" leaves the control message queued. The next call meets it, carries it out and
    // goes on to "second" within the same get.
    EXPECT_EQ(action.mCount, 0);
    EXPECT_EQ(take(*mpcQueue), "second");
    EXPECT_EQ(action.mCount, 1);
}

TEST_F(TaskQueueTest, MessageOfUnknownKindIsRefused)
{
    // The queue accepts any kind on put; the kind is checked when the message is taken out.
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(new QEL_TaskMessage(7)), 0);
    EXPECT_EQ(numberOf([&] { mpcQueue->get(); }), 9202);
}

// A control message whose work fails; it tells when it is destroyed.
class FailingControlMessage : public QEL_ControlMessage {
public:
    // Uses the default action, which leads to process below. The flag is written through a plain
    // pointer and must outlive the message.
    explicit FailingControlMessage(bool* pDestroyed) : QEL_ControlMessage(&getDefaultAction()), mpDestroyed(pDestroyed)
    {}
    ~FailingControlMessage() override { *mpDestroyed = true; }
    void process(QEL_TaskQueue& /*queue*/) override
    {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", "queue-test", 1));
    }

private:
    bool* mpDestroyed;
};

TEST_F(TaskQueueTest, DefaultActionDestroysTheMessageAlsoWhenItsWorkFails)
{
    bool destroyed = false;
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(new FailingControlMessage(&destroyed)), 0);
    // The exception from process reaches the caller of get, and the message is destroyed on the
    // way out.
    EXPECT_EQ(numberOf([&] { mpcQueue->get(); }), 9202);
    EXPECT_TRUE(destroyed);
}

TEST_F(TaskQueueTest, BarrierIsPassedWhenTheConsumerAsksForTheThirdMessage)
{
    // The barrier starts at a count of 2. It stays there while "one" and "two" are taken, and
    // asking for the third message passes the barrier message and leaves 1. The wait at the end is
    // the last arrival, so it returns at once.
    QEL_Barrier closer(2, true);
    mpcQueue->put(data("one"), 0);
    mpcQueue->put(data("two"), 0);
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(new QEL_BarrierMessage(closer)), 0);
    mpcQueue->put(data("three"), 0);
    EXPECT_EQ(take(*mpcQueue), "one");
    EXPECT_EQ(take(*mpcQueue), "two");
    EXPECT_EQ(closer.getImpl()->getCount(), 2u);
    EXPECT_EQ(take(*mpcQueue), "three");
    EXPECT_EQ(closer.getImpl()->getCount(), 1u);
    EXPECT_EQ(numberOf([&] { closer.wait(); }), 0);
}

TEST_F(TaskQueueTest, LostBarrierMessageReleasesTheClosingThreadWithAnException)
{
    QEL_Barrier closer(2, true);
    mpcQueue->put(data("one"), 0);
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(new QEL_BarrierMessage(closer)), 0);
    int32_t seen = 0;
    // This thread needs a second arrival that can only come from the queued barrier message. Abort
    // discards that message, and its loss must end the wait with an error, whichever of the two
    // happens first.
    std::thread closing([&] { seen = numberOf([&] { closer.wait(); }); });
    mpcQueue->abort(reason("dropped"));
    closing.join();
    EXPECT_EQ(seen, 9217);
}

// How many times a getter that waits for every element is woken by the
// puts: the putter puts only once the getter waits again, and after a put
// that woke it only once it has taken what was queued.
struct WakeCase {
    const char* name;
    // One entry for each put, in order; the getter takes exactly as many messages as there are
    // entries.
    std::vector<QEL_TaskQueue::Wake> puts;
    int32_t getterTimeLimit;  // 0: none
    // Both bounds are inclusive, and they are equal where the number of wake-ups is exact.
    uint64_t fewest;
    uint64_t most;
};

void PrintTo(const WakeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Gives count copies of wake followed by the entries of after: 3 streamed puts with one at once
// behind them make a list of four.
std::vector<QEL_TaskQueue::Wake> repeated(QEL_TaskQueue::Wake wake, size_t count,
                                          std::vector<QEL_TaskQueue::Wake> after = {})
{
    std::vector<QEL_TaskQueue::Wake> puts(count, wake);
    puts.insert(puts.end(), after.begin(), after.end());
    return puts;
}

constexpr QEL_TaskQueue::Wake kAtOnce = QEL_TaskQueue::Wake::AT_ONCE;
constexpr QEL_TaskQueue::Wake kWithOthers = QEL_TaskQueue::Wake::WITH_OTHERS;

class TaskQueueWakeTest : public TaskQueueTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(TaskQueueWakeTest, WakesAWaitingGetterAsOftenAsAsked)
{
    const WakeCase& c = GetParam();
    std::vector<std::string> got;
    // Atomic because the putting thread polls it while the getter runs. The list of payloads is
    // read only after the join and needs no such care.
    std::atomic<size_t> taken{0};
    std::thread getter([&] {
        for (size_t i = 0; i < c.puts.size(); ++i) {
            QEL_OnlyPointer<QEL_TaskMessage> pMessage =
                mpcQueue->QEL_MessageQueue<QEL_TaskMessage>::get(c.getterTimeLimit);
            got.push_back(payloadOf(dynamic_cast<QEL_DataMessage&>(*pMessage)));
            ++taken;
        }
    });
    std::vector<std::string> expected;
    uint64_t wakeUps = 0;
    for (size_t i = 0; i < c.puts.size(); ++i) {
        // A changed count means an earlier put woke the getter. Waiting until all i messages put
        // so far are taken keeps the next put from slipping in beside them, which would merge two
        // wake-ups into one.
        if (mpcQueue->getterWakeUps() != wakeUps) {
            while (taken.load() < i) {
                std::this_thread::yield();
            }
            wakeUps = mpcQueue->getterWakeUps();
        }
        // Putting while nobody waits would wake nobody, and the cases that expect one wake-up for
        // every put would count too few.
        while (mpcQueue->waitingGetters() == 0) {
            std::this_thread::yield();
        }
        expected.push_back(std::to_string(i));
        mpcQueue->put(data(expected.back()), 0, c.puts[i]);
    }
    // A stream that stops before its batch is full still reaches the getter.
    getter.join();
    EXPECT_EQ(got, expected);
    EXPECT_GE(mpcQueue->getterWakeUps(), c.fewest);
    EXPECT_LE(mpcQueue->getterWakeUps(), c.most);
}

// Three streamed puts wake the getter once, and a put at once behind them adds the second wake-up.
// Sixteen puts at once give 16, and a getter with a time limit is woken by each of its 4 streamed
// puts. In the long stream, the first put gives one wake-up and each full batch at most one more.
INSTANTIATE_TEST_SUITE_P(
    Puts, TaskQueueWakeTest,
    ::testing::Values(
        // The first streaming put wakes the getter once, to wait in slices;
        // a getter that looks again after a slice may take a batch early,
        // which can only save wake-ups.
        WakeCase{"streamed_blocks_wake_once_a_batch_is_queued", repeated(kWithOthers, 32), 0, 1,
                 1 + 32 / QEL_TaskQueue::WAKE_BATCH},
        WakeCase{"a_stream_that_stops_short_of_a_batch_still_arrives", repeated(kWithOthers, 3), 0, 1, 1},
        WakeCase{"a_put_at_once_after_a_stream_wakes_the_getter", repeated(kWithOthers, 3, {kAtOnce}), 0, 2, 2},
        WakeCase{"puts_at_once_wake_at_every_put", repeated(kAtOnce, 16), 0, 16, 16},
        WakeCase{"a_getter_with_a_time_limit_is_woken_at_every_put", repeated(kWithOthers, 4), 60000, 4, 4}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

class QueuedTaskTest : public TaskQueueTest {
protected:
    // The simplest queued task: it wants plain blocks.
    class PlainQueuedTask : public QEL_QueuedTask {
    public:
        using QEL_QueuedTask::QEL_QueuedTask;
        // The table stays empty, so no special block properties are asked for. The reference is
        // valid as long as the task lives.
        QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }

    private:
        QEL_DataBlockAllocator::PropertyTable mTable;
    };
};

TEST_F(QueuedTaskTest, ReadMeetsTheEndOfTheDataOrTheReasonItself)
{
    QEL_CountedPointer<PlainQueuedTask> pcTask(
        new PlainQueuedTask(mpcQueue, QEL_Task::RESTORE, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    pcTask->start();
    mpcQueue->put(data("only"), 0);
    mpcQueue->close(QEL_OnlyPointer<QEL_Exception>());
    // The message queued before the close is still delivered. The next read turns the close
    // without a reason into a null pointer, not an exception.
    EXPECT_EQ(payloadOf(*pcTask->read()), "only");
    EXPECT_EQ(pcTask->read().get(), nullptr);

    QEL_CountedPointer<QEL_TaskQueue> pcFailed(new QEL_TaskQueue());
    QEL_CountedPointer<PlainQueuedTask> pcOther(
        new PlainQueuedTask(pcFailed, QEL_Task::RESTORE, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    pcOther->start();
    // With a reason of this class, read raises the reason itself and not the closed-queue
    // exception, so a caller can catch it by its own type.
    pcFailed->close(QEL_OnlyPointer<QEL_Exception>(new QEL_Task::AbortingException(__FILE__, __LINE__)));
    try {
        pcOther->read();
        FAIL() << "no exception";
    } catch (const QEL_Task::AbortingException& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 9309);
    }
}

TEST_F(QueuedTaskTest, WriteIntoAClosedQueueCarriesTheReasonsText)
{
    QEL_CountedPointer<PlainQueuedTask> pcTask(
        new PlainQueuedTask(mpcQueue, QEL_Task::BACKUP, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    pcTask->start();
    pcTask->write(makeMessage(mpcAllocator, "in"));
    mpcQueue->abort(reason("the successor failed"));
    // The first write was accepted while the queue was open. This one is refused with the reason's
    // text, and the failure also moves the task to the aborted state.
    const std::string text = closedText([&] { pcTask->write(makeMessage(mpcAllocator, "refused")); });
    EXPECT_NE(text.find("the successor failed"), std::string::npos) << text;
    EXPECT_EQ(pcTask->getState(), QEL_Task::ABORTED);
}

TEST_F(QueuedTaskTest, QueueIsSetOnlyBeforeStart)
{
    QEL_CountedPointer<PlainQueuedTask> pcTask(
        new PlainQueuedTask(QEL_Task::BACKUP, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    EXPECT_FALSE(pcTask->hasQueue());
    pcTask->start();
    // Starting without a queue is allowed; the missing queue is reported by the first write.
    EXPECT_EQ(numberOf([&] { pcTask->write(makeMessage(mpcAllocator, "x")); }), 9203);
    QEL_CountedPointer<PlainQueuedTask> pcLater(
        new PlainQueuedTask(QEL_Task::BACKUP, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    pcLater->setQueue(mpcQueue);
    EXPECT_TRUE(pcLater->hasQueue());
    EXPECT_EQ(pcLater->getQueue().get(), mpcQueue.get());
    pcLater->start();
    // Once the task is started even a null queue is refused, and the queue set before stays in
    // place.
    EXPECT_EQ(numberOf([&] { pcLater->setQueue(QEL_CountedPointer<QEL_TaskQueue>()); }), 9211);
    EXPECT_EQ(pcLater->getQueue().get(), mpcQueue.get());
}

TEST_F(QueuedTaskTest, CastChecksTheClass)
{
    QEL_CountedPointer<PlainQueuedTask> pcTask(
        new PlainQueuedTask(QEL_Task::BACKUP, 256, 512, QEL_WString(u"pcQEL_QueuedTask")));
    QEL_CountedPointer<pipetest::RecordingTask> pcOther(new pipetest::RecordingTask(QEL_Task::BACKUP));
    // The cast returns the same object, which is why addresses are compared. The recording task is
    // a task too, but not a queued one, so it is refused with an error.
    EXPECT_EQ(&QEL_QueuedTask::cast(*pcTask), pcTask.get());
    EXPECT_EQ(numberOf([&] { QEL_QueuedTask::cast(*pcOther); }), 9206);
}

}  // namespace
