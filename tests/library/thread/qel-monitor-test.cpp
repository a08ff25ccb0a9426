/*
 * These tests check that a monitor forwards lock and unlock to a recursive mutex, either its own
 * or one borrowed by pointer. As with the mutex itself, unlock returns true only when the calling
 * thread holds no level afterwards. Copying and assignment are checked for never sharing or
 * replacing a lock.
 */
#include "library/thread/qel-monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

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

TEST(Monitor, LocksItsOwnRecursiveMutex)
{
    QEL_Monitor monitor;
    monitor.lock();
    monitor.lock();
    EXPECT_FALSE(monitor.unlock());
    EXPECT_TRUE(monitor.unlock());
}

TEST(Monitor, ABorrowedMutexIsSharedAndOutlivesTheMonitor)
{
    QEL_Mutex borrowed;
    auto pMonitor = std::make_unique<QEL_Monitor>(&borrowed);
    pMonitor->lock();
    EXPECT_TRUE(borrowed.isHeldByCurrentThread());

    std::atomic<bool> acquired{false};
    // The latch opens once the other thread runs, so the check that follows is made with a
    // competitor already on its way to the lock.
    std::latch aboutToLock(1);
    std::thread other([&] {
        aboutToLock.count_down();
        QEL_MutexLock lock(&borrowed);
        acquired = true;
    });
    aboutToLock.wait();
    EXPECT_FALSE(acquired.load()) << "the monitor's lock did not keep the borrowed mutex";
    EXPECT_TRUE(pMonitor->unlock());
    other.join();
    EXPECT_TRUE(acquired.load());

    // The borrowed mutex must still lock after the monitor is gone, since the monitor does not own
    // it.
    pMonitor.reset();
    borrowed.lock();
    EXPECT_TRUE(borrowed.unlock());
}

TEST(Monitor, ACopyGetsALockOfItsOwn)
{
    QEL_Mutex borrowed;
    const QEL_Monitor original(&borrowed);
    QEL_Monitor copy(original);
    copy.lock();
    EXPECT_FALSE(borrowed.isHeldByCurrentThread());
    EXPECT_TRUE(copy.unlock());
}

TEST(Monitor, AssignmentOnlyToItself)
{
    QEL_Monitor first;
    QEL_Monitor second;
    // Going through a reference makes the self-assignment less obvious to compilers that warn
    // about it.
    QEL_Monitor& self = first;
    EXPECT_NO_THROW(first = self);
    EXPECT_THROW(second = first, QEL_IllegalAccessException);
    second.lock();
    EXPECT_TRUE(second.unlock());
}

}  // namespace
