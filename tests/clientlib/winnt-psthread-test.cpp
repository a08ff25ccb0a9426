// The thread half of the platform layer: recursive, counted, abandoned and
// named mutexes, auto-reset conditions, threads and the console events.
#include "clientlib/winnt/psthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace {
// Checks the locking, waiting, thread and console event functions by running them against real
// threads. Mutexes belong to the thread that took them, so whether one is busy has to be asked
// from a second thread, which std::async with launch::async provides. Promises put the threads in
// a known order, so that most checks do not depend on timing. The condition fixture builds on the
// mutex fixture, because a wait needs a mutex held by its caller.
class MutexTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, psMutexInit(&mutex, nullptr, nullptr)); }
    void TearDown() override { psMutexDestroy(&mutex); }

    psMutex_t mutex;
};

TEST_F(MutexTest, HolderMayTakeItAgainWhileOthersFindItBusy)
{
    ASSERT_EQ(0, psMutexLock(&mutex, 0));
    EXPECT_EQ(0, psMutexLock(&mutex, 0));
    EXPECT_EQ(0, psMutexTryLock(&mutex));
    // get() waits for the helper thread, so it has ended before the next step.
    EXPECT_EQ(PS_RC_MUTEX_BUSY, std::async(std::launch::async, [this] { return psMutexTryLock(&mutex); }).get());
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    // Taken three times and released twice, the mutex is still held; the third release frees it.
    EXPECT_EQ(PS_RC_MUTEX_BUSY, std::async(std::launch::async, [this] { return psMutexTryLock(&mutex); }).get());
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    int32_t taken = std::async(std::launch::async, [this] {
                        int32_t rc = psMutexTryLock(&mutex);
                        // The thread that took the mutex has to release it, so this cannot be left
                        // to the test thread.
                        if (rc == 0)
                            psMutexUnlock(&mutex);
                        return rc;
                    }).get();
    EXPECT_EQ(0, taken);
    EXPECT_EQ(-1, psMutexUnlock(&mutex));  // not held
}

TEST_F(MutexTest, CountedLockGivesUpAfterItsSteps)
{
    // The first promise tells the test that the mutex is taken, the second tells the holder to let
    // go. Without the first, the counted lock might win the mutex before the holder does.
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        psMutexLock(&mutex, 0);
        held.set_value();
        release.get_future().wait();
        psMutexUnlock(&mutex);
    });
    held.get_future().wait();
    auto start = std::chrono::steady_clock::now();
    // Two steps must last about two seconds; the check allows 100 milliseconds less for timer
    // inaccuracy. A count of 0, as used elsewhere here, stands for the form that waits.
    EXPECT_EQ(PS_RC_TIMEOUT, psMutexLock(&mutex, 2));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // Has to come before join, since the holder waits for it and would not end otherwise.
    release.set_value();
    holder.join();
    EXPECT_EQ(0, psMutexLock(&mutex, 2));
    EXPECT_EQ(0, psMutexUnlock(&mutex));
}

TEST_F(MutexTest, MutexLeftByAnEndedThreadPassesToTheNextLocker)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not follow a robust mutex from an ended holder to the next one";
#endif
    // join makes sure that the owner has ended, still holding the mutex, before the next lock is
    // tried.
    std::thread([this] { psMutexLock(&mutex, 0); }).join();
    // The waiting form reports success: the caller holds the mutex.
    EXPECT_EQ(0, psMutexLock(&mutex, 0));
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    // The same again for the counted form. That the mutex can be left behind a second time shows
    // that the recovery before made it fully usable.
    std::thread([this] { psMutexLock(&mutex, 0); }).join();
    EXPECT_EQ(0, psMutexLock(&mutex, 3));
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    EXPECT_EQ(0, std::async(std::launch::async, [this] {
                     int32_t rc = psMutexTryLock(&mutex);
                     psMutexUnlock(&mutex);
                     return rc;
                 }).get());
}

TEST(NamedMutexTest, OneNameIsOneMutex)
{
    const char* name = "clientlib-test-named";
    psMutex_t first;
    psMutex_t second;
    // Two separate objects opened under one name must share one lock.
    ASSERT_EQ(0, psMutexInit(&first, nullptr, name));
    ASSERT_EQ(0, psMutexInit(&second, nullptr, name));
    ASSERT_EQ(0, psMutexLock(&first, 0));
    EXPECT_EQ(PS_RC_MUTEX_BUSY, std::async(std::launch::async, [&] { return psMutexTryLock(&second); }).get());
    EXPECT_EQ(0, psMutexUnlock(&first));
    EXPECT_EQ(0, psMutexDestroy(&first));
    // The file behind the name stays while the second object still uses it and goes with the last
    // one destroyed.
    EXPECT_TRUE(std::filesystem::exists("/dev/shm/korvane-mutex-clientlib-test-named"));
    EXPECT_EQ(0, psMutexDestroy(&second));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/korvane-mutex-clientlib-test-named"));
}

TEST(SecurityTest, DescriptorGrantsTheMaskToAdministratorsAndSystem)
{
    psSecurityDescriptor descriptor{};
    psSecuritySetup setup{};
    psSid* pAdmins = nullptr;
    psSid* pSystem = nullptr;
    ASSERT_EQ(1, initializeSecurityDescriptor(&descriptor, &pAdmins, &pSystem, &setup, 0x1F0001));
    ASSERT_NE(nullptr, pAdmins);
    EXPECT_EQ(2, pAdmins->subAuthorityCount);
    EXPECT_EQ(32u, pAdmins->subAuthority[0]);
    // 32 and 544 make up the well-known identifier of the Administrators group; 18 is that of the
    // local system account.
    EXPECT_EQ(544u, pAdmins->subAuthority[1]);
    EXPECT_EQ(18u, pSystem->subAuthority[0]);
    EXPECT_EQ(pAdmins, descriptor.owner);
    // The descriptor points into the setup, so the setup must live as long as the descriptor is in
    // use and be freed after it.
    EXPECT_EQ(setup.acl, descriptor.dacl);
    uint32_t count = 0;
    uint32_t mask = 0;
    // The list is a plain byte buffer, so the fields are copied out with memcpy instead of being
    // read through a cast pointer.
    std::memcpy(&count, setup.acl + 4, 4);
    std::memcpy(&mask, setup.acl + 8, 4);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x1F0001u, mask);
    psFreeSecuritySetup(&setup);
    EXPECT_EQ(0, initializeSecurityDescriptor(nullptr, nullptr, nullptr, &setup, 1));
}

class ConditionTest : public MutexTest {
protected:
    void SetUp() override
    {
        // The mutex is set up before the condition and destroyed after it.
        MutexTest::SetUp();
        ASSERT_EQ(0, psCondInit(&condition));
    }
    void TearDown() override
    {
        psCondDestroy(&condition);
        MutexTest::TearDown();
    }

    psCond_t condition;
};

TEST_F(ConditionTest, SignalWithoutWaiterIsKeptForTheNextWait)
{
    ASSERT_EQ(0, psMutexLock(&mutex, 0));
    EXPECT_EQ(0, psCondSignal(&condition));
    // Returns at once, as the signal came before the wait and was kept.
    EXPECT_EQ(0, psCondTimedWait(&condition, &mutex, 10));
    // Auto-reset: the signal was used up.
    EXPECT_EQ(PS_RC_TIMEOUT, psCondTimedWait(&condition, &mutex, 10));
    EXPECT_EQ(0, psMutexUnlock(&mutex));
}

TEST_F(ConditionTest, WaitReleasesTheMutexAndTakesItBack)
{
    std::promise<void> waiting;
    std::future<int32_t> result = std::async(std::launch::async, [&] {
        psMutexLock(&mutex, 0);
        // Announced while the mutex is still held. The test thread can then take the mutex only
        // after psCondWait has released it, so the signal cannot come before the wait has begun.
        waiting.set_value();
        int32_t rc = psCondWait(&condition, &mutex);
        // Asked from a third thread, because the waiter itself could take its own mutex again.
        bool holds = std::async(std::launch::async, [&] { return psMutexTryLock(&mutex); }).get() == PS_RC_MUTEX_BUSY;
        psMutexUnlock(&mutex);
        // -99 keeps a wait that returned without the mutex apart from the library's own codes.
        return holds ? rc : -99;
    });
    waiting.get_future().wait();
    // The waiter let go of the mutex, so it can be taken here.
    ASSERT_EQ(0, psMutexLock(&mutex, 0));
    EXPECT_EQ(0, psCondSignal(&condition));
    // The waiter cannot return from psCondWait until the mutex is free again.
    EXPECT_EQ(0, psMutexUnlock(&mutex));
    EXPECT_EQ(0, result.get());
}

TEST_F(ConditionTest, WaitWithAMutexNotHeldFails)
{
    // The caller does not hold the mutex, which is reported as -1 and not as a timeout.
    EXPECT_EQ(-1, psCondTimedWait(&condition, &mutex, 10));
    psCond_t none{nullptr};
    EXPECT_EQ(-1, psCondSignal(&none));
}

// Shared between the test and the started thread, so it must outlive the routine.
struct ThreadProbe {
    std::promise<void> started;
    std::promise<void> finish;
    std::atomic<bool> unwound{false};
    bool exitEarly = false;
};

// Its destructor runs on a normal return and when the stack is unwound, which shows whether a
// thread ended by psThreadExit cleans up its local objects.
struct UnwindMark {
    std::atomic<bool>* pFlag;
    ~UnwindMark() { pFlag->store(true); }
};

uint32_t probeRoutine(void* argument)
{
    ThreadProbe* pProbe = static_cast<ThreadProbe*>(argument);
    UnwindMark mark{&pProbe->unwound};
    pProbe->started.set_value();
    pProbe->finish.get_future().wait();
    if (pProbe->exitEarly)
        psThreadExit(3, nullptr);
    return 0;
}

// Polls because a handle offers no wait here. The ten-second limit turns a thread that hangs into
// a failed check instead of a test that does not end; the state is read once more after the loop.
bool endsSoon(uint32_t id, psThreadHandle handle)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (psThreadIsAlive(id, handle) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return !psThreadIsAlive(id, handle);
}

TEST(ThreadTest, StartedThreadIsAliveUntilItsRoutineEnds)
{
    // The first round ends by returning, the second through psThreadExit.
    for (bool exitEarly : {false, true}) {
        ThreadProbe probe;
        probe.exitEarly = exitEarly;
        uint32_t id = 0;
        psThreadHandle handle = nullptr;
        psThreadDesc descriptor{&id, probeRoutine, &handle, &probe, 256 * 1024};
        ASSERT_EQ(0, psThreadStart(&descriptor, "probe"));
        probe.started.get_future().wait();
        EXPECT_NE(0u, id);
        EXPECT_NE(id, psThreadId());
        EXPECT_EQ(1, psThreadIsAlive(id, handle));
        // The id alone is enough to ask; the handle may be null.
        EXPECT_EQ(1, psThreadIsAlive(id, nullptr));
        probe.finish.set_value();
        EXPECT_TRUE(endsSoon(id, handle));
        EXPECT_EQ(0, psThreadIsAlive(id, nullptr));
        EXPECT_TRUE(probe.unwound.load());
        // Closed last, after the final query that uses it.
        psThreadCloseHandle(handle);
    }
}

TEST(ThreadTest, IdentityOfTheCallingThread)
{
    EXPECT_EQ(PS_RC_NO_DESCRIPTOR, psThreadCreate(nullptr));
    EXPECT_EQ(1, psThreadIdEquals(psThreadId(), psThreadId()));
    psThreadHandle self = nullptr;
    ASSERT_EQ(0, psThreadSelfHandle(&self));
    EXPECT_EQ(1, psThreadIsAlive(psThreadId(), self));
    EXPECT_TRUE(psSetThreadPriority(self, PS_THREAD_PRIORITY_NORMAL));
    psThreadCloseHandle(self);
    EXPECT_FALSE(psSetProcessPriority(12345));
    EXPECT_FALSE(psSetThreadPriority(nullptr, 0));
    EXPECT_EQ(0, std::async(std::launch::async, [] { return psThreadIsMain(); }).get());
    EXPECT_NE(0, psThreadKill(psThreadId(), nullptr));  // no thread is ended from outside
    // Starts as a non-null pointer, so that finding null afterwards proves it was cleared.
    void* pData = &pData;
    EXPECT_EQ(0, psNoThreadData(&pData));
    EXPECT_EQ(nullptr, pData);
}

TEST(ConsoleTest, BreakSignalsTheShutdownEventWithoutEndingTheProcess)
{
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t out = -1;
    ASSERT_EQ(0, psInstallConsoleHandler(&out));
    EXPECT_EQ(0, out);
    // Called directly first, which tests the event without a signal or the watcher thread.
    EXPECT_EQ(1, ConsoleEventHandler(PS_CTRL_BREAK_EVENT));
    EXPECT_EQ(0, psWaitForShutdown());
    // A real break (SIGQUIT here) comes through the watcher thread.
    std::raise(SIGQUIT);
    // The watcher handles the signal in its own time, so the test waits for the event instead of
    // checking at once. By default SIGQUIT would end the process.
    EXPECT_EQ(0, psWaitForShutdown());
    psSignalHandler(7);  // not a known signal: only traced
    psSignalShutdown();
    EXPECT_EQ(0, psWaitForShutdown());
}
}  // namespace
