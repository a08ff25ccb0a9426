/*
 * These tests pin down a recursive mutex whose hold count belongs to the calling thread: each lock
 * adds a level, each unlock removes one, and unlock returns true when the caller holds nothing
 * afterwards. That result drives the loops that release a hold completely and later restore it.
 * Other threads are used to show exclusion and to read the count from outside the holder.
 */
#include "library/thread/qel-mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-illegalaccessexception.h"

namespace {

// Errors carry catalogue messages, so the catalogue is opened first, as every
// program does.
class OpenCatalogue : public ::testing::Environment {
public:
    void SetUp() override { cattest::openCatalogue(); }
};
::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new OpenCatalogue);

// Constant-initialised: usable by any static initialiser, in any order.
constinit QEL_Mutex gEarlyMutex;

// Its constructor runs during static initialisation and only records the outcome, because no test
// is running yet to report a failure.
struct EarlyUser {
    EarlyUser()
    {
        gEarlyMutex.lock();
        gEarlyMutex.lock();
        // The order matters: the first unlock must return false, with one level left, and only
        // then does && run the second, which must return true.
        lastLevelGiven = !gEarlyMutex.unlock() && gEarlyMutex.unlock();
    }
    bool lastLevelGiven = false;
};
EarlyUser gEarlyUser;

TEST(Mutex, UsableDuringStaticInitialisation)
{
    EXPECT_TRUE(gEarlyUser.lastLevelGiven);
    EXPECT_FALSE(gEarlyMutex.isHeldByCurrentThread());
}

bool heldInAnotherThread(const QEL_Mutex& mutex)
{
    // Starts as true so that only a real answer from the other thread can clear it. The join
    // orders that write before the read, so a plain bool is enough.
    bool held = true;
    std::thread([&] { held = mutex.isHeldByCurrentThread() || mutex.getHoldCount() != 0; }).join();
    return held;
}

TEST(Mutex, OnlyTheLastUnlockGivesTheMutexUp)
{
    QEL_Mutex mutex;
    for (int i = 0; i < 3; ++i)
        mutex.lock();
    EXPECT_EQ(mutex.getHoldCount(), 3);
    EXPECT_FALSE(heldInAnotherThread(mutex));

    std::atomic<bool> acquired{false};
    std::latch aboutToLock(1);
    std::thread other([&] {
        aboutToLock.count_down();
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    aboutToLock.wait();
    // Three levels are held, so these two unlocks leave 2 and then 1, and the other thread must
    // stay out until the third.
    EXPECT_FALSE(mutex.unlock());
    EXPECT_FALSE(mutex.unlock());
    EXPECT_FALSE(acquired.load()) << "another thread got in while a level was still held";
    EXPECT_TRUE(mutex.unlock());
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(mutex.getHoldCount(), 0);
}

TEST(Mutex, UnlockWithoutAHoldChangesNothing)
{
    QEL_Mutex mutex;
    EXPECT_TRUE(mutex.unlock());  // holds nothing afterwards
    mutex.lock();
    bool heldElsewhere = true;
    std::thread([&] {
        // This thread holds no level, so its unlock must not take one from the thread that does.
        mutex.unlock();
        heldElsewhere = mutex.isHeldByCurrentThread();
    }).join();
    EXPECT_FALSE(heldElsewhere);
    EXPECT_EQ(mutex.getHoldCount(), 1);
    EXPECT_TRUE(mutex.unlock());
}

TEST(Mutex, GivingUpAHoldCompletelyAndTakingItBack)
{
    QEL_Mutex mutex;
    for (int i = 0; i < 4; ++i)
        mutex.lock();

    // Counting starts at 1 because the unlock that returns true ends the loop without being
    // counted: with 4 levels, three false results raise it from 1 to 4.
    int32_t levels = 1;
    while (!mutex.unlock())
        ++levels;
    EXPECT_EQ(levels, 4);
    EXPECT_FALSE(mutex.isHeldByCurrentThread());

    bool otherGotIt = false;
    std::thread([&] {
        QEL_MutexLock lock(&mutex);
        otherGotIt = mutex.isHeldByCurrentThread();
    }).join();
    EXPECT_TRUE(otherGotIt);

    for (int32_t i = 0; i < levels; ++i)
        mutex.lock();
    EXPECT_EQ(mutex.getHoldCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(mutex.unlock());
    EXPECT_TRUE(mutex.unlock());
}

TEST(Mutex, KeepsOutEveryOtherThread)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    QEL_Mutex mutex;
    long counter = 0;  // deliberately not atomic: only the mutex guards it
    // The count must equal the number of threads, or arrive_and_wait would never return. Starting
    // together makes them compete for the mutex.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                QEL_MutexLock outer(&mutex);
                QEL_MutexLock inner(&mutex);  // recursion inside the same hold
                // Read and write are separate steps, so a second thread in between would lose an
                // increment and leave the total below 8 * 5000 = 40000.
                const long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(Mutex, ScopeLockGivesItsLevelBackOnException)
{
    QEL_Mutex mutex;
    // This outer level stays held across the throw, so the count must go from 2 back to 1, not to
    // 0.
    mutex.lock();
    try {
        QEL_MutexLock lock(&mutex);
        EXPECT_EQ(mutex.getHoldCount(), 2);
        throw std::runtime_error("leave the block");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(mutex.getHoldCount(), 1);
    EXPECT_TRUE(mutex.unlock());
}

TEST(Mutex, AssignmentOnlyToItself)
{
    QEL_Mutex first;
    QEL_Mutex second;
    // The level taken here shows that self-assignment leaves an existing hold untouched.
    first.lock();
    QEL_Mutex& self = first;
    EXPECT_NO_THROW(first = self);
    EXPECT_EQ(first.getHoldCount(), 1);
    EXPECT_THROW(second = first, QEL_IllegalAccessException);
    EXPECT_TRUE(first.unlock());
}

}  // namespace
