// Conditions: the wait gives the bound mutex up completely and restores the
// exact hold, a time-out raises with that hold intact, and one signal wakes
// every thread that waits at that moment.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-timeoutexception.h"
#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"

namespace {

// Counts threads that are inside a single wait on `wake`. A waiter increments
// `waiting` and waits while holding the mutex, so once a thread holding the
// mutex sees the count it knows those waiters are blocked in the wait.
struct WaitRoom {
    QEL_Mutex mutex;
    QEL_Condition wake{&mutex};
    QEL_Condition arrived{&mutex};
    int waiting = 0;  // guarded by mutex
    int woken = 0;    // guarded by mutex

    void waitOnce()
    {
        QEL_MutexLock lock(&mutex);
        ++waiting;
        arrived.signal();
        wake.wait();
        ++woken;
        arrived.signal();
    }

    // Caller holds the mutex.
    void awaitWaiting(int count)
    {
        while (waiting < count)
            arrived.wait();
    }

    // Caller holds the mutex. Gives the woken threads a generous time; on a
    // failure signals until the others are out, so the test ends.
    bool awaitWoken(int count)
    {
        bool allByOneSignal = true;
        while (woken < count) {
            try {
                arrived.waitFor(10000);
            } catch (const QEL_TimeoutException&) {
                allByOneSignal = false;
                wake.signal();
            }
        }
        return allByOneSignal;
    }
};

struct HoldCase {
    int32_t holds;
    uint32_t milliseconds;
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.holds << " holds, " << c.milliseconds << " ms";
}

class ConditionTimeout : public ::testing::TestWithParam<HoldCase> {};

TEST_P(ConditionTimeout, RaisesWithTheHoldCountIntact)
{
    QEL_Mutex mutex;
    QEL_Condition condition(&mutex);
    for (int32_t i = 0; i < GetParam().holds; ++i)
        mutex.lock();

    EXPECT_THROW(condition.waitFor(GetParam().milliseconds), QEL_TimeoutException);

    EXPECT_TRUE(mutex.isHeldByCurrentThread());
    EXPECT_EQ(mutex.getHoldCount(), GetParam().holds);
    for (int32_t i = 1; i < GetParam().holds; ++i)
        EXPECT_FALSE(mutex.unlock());
    EXPECT_TRUE(mutex.unlock());
}

INSTANTIATE_TEST_SUITE_P(Holds, ConditionTimeout,
                         ::testing::Values(HoldCase{1, 0}, HoldCase{1, 20}, HoldCase{2, 0}, HoldCase{3, 20}));

class ConditionWaitHolds : public ::testing::TestWithParam<int32_t> {};

// Another thread can only take the mutex and signal when the wait gave up
// every level the waiter held.
TEST_P(ConditionWaitHolds, WaitReleasesEveryLevelAndRestoresThem)
{
    QEL_Mutex mutex;
    QEL_Condition condition(&mutex);
    bool changed = false;
    for (int32_t i = 0; i < GetParam(); ++i)
        mutex.lock();

    std::thread signaller([&] {
        QEL_MutexLock lock(&mutex);
        changed = true;
        condition.signal();
    });
    while (!changed)
        condition.wait();
    signaller.join();

    EXPECT_EQ(mutex.getHoldCount(), GetParam());
    for (int32_t i = 1; i < GetParam(); ++i)
        EXPECT_FALSE(mutex.unlock());
    EXPECT_TRUE(mutex.unlock());
}

INSTANTIATE_TEST_SUITE_P(Holds, ConditionWaitHolds, ::testing::Values(1, 2, 4));

class ConditionSignal : public ::testing::TestWithParam<int> {};

TEST_P(ConditionSignal, OneSignalWakesEveryCurrentWaiter)
{
    const int count = GetParam();
    WaitRoom room;
    std::vector<std::thread> waiters;
    for (int i = 0; i < count; ++i)
        waiters.emplace_back([&] { room.waitOnce(); });
    {
        QEL_MutexLock lock(&room.mutex);
        room.awaitWaiting(count);
        room.wake.signal();
        EXPECT_TRUE(room.awaitWoken(count));
    }
    for (auto& waiter : waiters)
        waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Waiters, ConditionSignal, ::testing::Values(1, 3, 8));

// A time-out of one waiter while others wait, then a newcomer: one signal must
// still reach the earlier waiters and the newcomer alike.
TEST(Condition, TimeoutOfOneWaiterDoesNotCostOthersTheirWakeUp)
{
    WaitRoom room;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] { room.waitOnce(); });
    {
        QEL_MutexLock lock(&room.mutex);
        room.awaitWaiting(2);
        EXPECT_THROW(room.wake.waitFor(0), QEL_TimeoutException);
    }
    waiters.emplace_back([&] { room.waitOnce(); });
    {
        QEL_MutexLock lock(&room.mutex);
        room.awaitWaiting(3);
        room.wake.signal();
        EXPECT_TRUE(room.awaitWoken(3));
    }
    for (auto& waiter : waiters)
        waiter.join();
}

// A signal is not stored for a later waiter: waiters re-test their predicate,
// and a stale wake-up would only make them spin.
TEST(Condition, SignalWithoutWaiterIsNotKept)
{
    QEL_Mutex mutex;
    QEL_Condition condition(&mutex);
    QEL_MutexLock lock(&mutex);
    condition.signal();
    EXPECT_THROW(condition.waitFor(0), QEL_TimeoutException);
    EXPECT_EQ(mutex.getHoldCount(), 1);
}

TEST(Condition, WaitWithoutHoldingTheMutexIsRefused)
{
    QEL_Mutex mutex;
    QEL_Condition condition(&mutex);
    EXPECT_THROW(condition.waitFor(0), QEL_IllegalStateException);
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
}

TEST(Condition, AssignmentToAnotherIsRefusedAndToItselfIsNothing)
{
    QEL_Mutex mutex;
    QEL_Condition condition(&mutex);
    QEL_Condition other(&mutex);
    QEL_Condition& self = condition;
    EXPECT_NO_THROW(condition = self);
    EXPECT_THROW(condition = other, QEL_IllegalAccessException);
}

}  // namespace
