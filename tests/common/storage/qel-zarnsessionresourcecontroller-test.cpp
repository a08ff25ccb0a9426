/*
 * Exercises the session pool as its users see it: who gets which session, what the limit does,
 * when idle sessions go, and what reaches the log and the trace. A session belongs to its holder
 * until the last copy goes, then stays in the pool as idle, so tests steer the pool by letting
 * holders go out of scope. Time is measured in reaper cycles, driven either by hand through
 * cycle() or by the real thread through WatchedPool. Sessions are told apart by address while the
 * pool keeps them, and by their 5016 messages once they may have been freed. The last group covers
 * sessions logged on to before a pool exists, which are static state of the pool class and have to
 * be ended after each test.
 */
#include "common/storage/qel-zarnsessionresourcecontroller.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-muxkey.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

using Pool = QEL_ZARNSessionResouceController;
using Holder = Pool::Holder;

// Counts the cycles of the reaper and notes the first one after which the
// pool was empty.
class WatchedPool : public Pool {
public:
    using Pool::Pool;
    // The reaper has to be stopped here and not in the base destructor: run() uses this class's
    // mutex and counters, which are destroyed before the base part is.
    ~WatchedPool() noexcept override { stopReaper(); }

    // Runs on the reaper thread. The base does the real cycle first, so the count taken afterwards
    // shows its effect, and its result is passed on unchanged because it decides whether the
    // thread continues.
    bool run() override
    {
        const bool more = Pool::run();
        // Counted before the test mutex is taken, so that mutex is never held during a call into
        // the pool.
        const int32_t remaining = countResources();
        std::lock_guard<std::mutex> lock(mMutexOfTest);
        ++mCycles;
        // Only the first empty cycle is kept. The counter has already been raised, so cycles are
        // numbered from 1 and a pool emptied by the very first cycle gives 1.
        if (remaining == 0 && mEmptyAt < 0) {
            mEmptyAt = mCycles;
        }
        mCycled.notify_all();
        return more;
    }
    int64_t cycles()
    {
        std::lock_guard<std::mutex> lock(mMutexOfTest);
        return mCycles;
    }
    // The cycle after which the pool was empty, or -1 when it was not empty
    // within the given number of cycles from now.
    int64_t waitUntilEmpty(int64_t withinCycles)
    {
        // The limit is a number of cycles, not a time, so a slow machine does not change the
        // result. Only run() notifies, so the reaper must be running when this is called.
        std::unique_lock<std::mutex> lock(mMutexOfTest);
        const int64_t last = mCycles + withinCycles;
        mCycled.wait(lock, [&] { return mEmptyAt >= 0 || mCycles >= last; });
        return mEmptyAt;
    }

private:
    std::mutex mMutexOfTest;
    std::condition_variable mCycled;
    int64_t mCycles = 0;
    // Cycle numbers start at 1, so -1 cannot be mistaken for one.
    int64_t mEmptyAt = -1;
};

// Counts into an integer of the test, which can still be read when the listener itself has gone.
// That integer must outlive the listener.
class CountingListener : public QEL_ReleaseResourceListener {
public:
    explicit CountingListener(int* pCount) : mpCount(pCount) {}
    void resourceReleased() override { ++*mpCount; }

private:
    int* mpCount;
};

class PoolTest : public ZarnTest {
protected:
    // The default limit of 10 is more than these tests use, so only those that pass a smaller one
    // run into it.
    std::shared_ptr<WatchedPool> pool(uint64_t limit = 10, const char* mode = "SIMPLE")
    {
        return std::make_shared<WatchedPool>(QEL_WString(mConfig.c_str()), limit, false, QEL_WString(mode), 0);
    }
    // One reaper cycle without the sleep.
    static void cycle(Pool& p)
    {
        // Expiry for the current slot comes first, then the collection of idle sessions. The tests
        // count one such pair as one cycle, so both calls have to stay together and in this order.
        p.expireResources(p.getCurrentSlot());
        p.collectIdleResources();
    }
};

TEST_F(PoolTest, ReleasedSessionIsReusedForItsServerOnly)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    QEL_Brevik::Session* pFirst = nullptr;
    {
        Holder holder = pcPool->acquire(serverInfo("TESTSRV"));
        // The raw pointer serves for comparison after the holder has gone; the pool keeps the idle
        // session, so its address cannot be given to a new one.
        pFirst = holder->get();
        EXPECT_NE(holder->get()->getHandle(), 0u) << "the pooled session works";
    }
    Holder again = pcPool->acquire(serverInfo("TESTSRV"));
    EXPECT_EQ(again->get(), pFirst);
    Holder second = pcPool->acquire(serverInfo("TESTSRV"));
    EXPECT_NE(second->get(), pFirst) << "the first is in use: a second session";
    Holder other = pcPool->acquire(serverInfo("OTHERSRV"));
    EXPECT_NE(other->get(), pFirst);
    EXPECT_NE(other->get(), second->get());
    // Two sessions for TESTSRV and one for OTHERSRV. Reusing the first added neither a session nor
    // a 5016 message.
    EXPECT_EQ(pcPool->countResources(), 3);
    EXPECT_EQ(mpLog->texts(5016).size(), 3u);
}

TEST_F(PoolTest, SameServerWithOtherCredentialsIsAnotherKey)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    // The temporary holder ends with this statement, so the session is idle again before the next
    // acquire asks for it.
    QEL_Brevik::Session* pFirst = pcPool->acquire(serverInfo())->get();
    QEL_ServerInfo info = serverInfo();
    info.setServerNumber(7);
    EXPECT_EQ(pcPool->acquire(info)->get(), pFirst) << "the numbers do not count";
    info.setPassword(QEL_WString("new"));
    EXPECT_NE(pcPool->acquire(info)->get(), pFirst);
}

TEST_F(PoolTest, ListenerIsToldOnceWhenTheHolderGoes)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    int released = 0;
    {
        Pool::Listener pListener(new CountingListener(&released));
        Holder holder = pcPool->acquire(serverInfo(), pListener);
        // The copy shares the one session with the first holder. Both go at the end of the block,
        // and only the last of them gives the session back, so the count is 1 and not 2.
        Holder copy = holder;
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
}

// A pool whose own acquire is counted, as the data mover's reports each
// session it hands out.
class ReportingPool : public WatchedPool {
public:
    using WatchedPool::acquire;
    using WatchedPool::WatchedPool;
    // Overriding this overload would hide the one-argument acquire, hence the using declaration
    // above. The test calls that shorter form and expects it to arrive here, whereas
    // acquireUnreported must not.
    Holder acquire(const QEL_ServerInfo& server, Listener& pListener) override
    {
        ++mReported;
        return WatchedPool::acquire(server, pListener);
    }
    int mReported = 0;
};

TEST_F(PoolTest, AnIdleSessionIsHandedOutAndNoneIsMadeForIt)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    // With nothing to hand out, acquireIdle answers with an empty holder; it neither opens a
    // session nor raises, so the resource count stays 0.
    EXPECT_EQ(pcPool->acquireIdle(serverInfo()).get(), nullptr) << "an empty pool has none";
    EXPECT_EQ(pcPool->countResources(), 0);
    QEL_Brevik::Session* pFirst = nullptr;
    {
        Holder holder = pcPool->acquire(serverInfo());
        pFirst = holder->get();
        EXPECT_EQ(pcPool->acquireIdle(serverInfo()).get(), nullptr) << "the one session is in use";
    }
    Holder idle = pcPool->acquireIdle(serverInfo());
    ASSERT_NE(idle.get(), nullptr);
    EXPECT_EQ(idle->get(), pFirst);
    EXPECT_EQ(pcPool->acquireIdle(serverInfo("OTHERSRV")).get(), nullptr) << "idle for its own server only";
    EXPECT_EQ(pcPool->countResources(), 1);
    EXPECT_EQ(mpLog->texts(5016).size(), 1u);
}

TEST_F(PoolTest, AnUnreportedSessionIsTheOneTheNextAcquireReports)
{
    auto pcPool = std::make_shared<ReportingPool>(QEL_WString(mConfig.c_str()), 10, false, QEL_WString("SIMPLE"), 0);
    QEL_Brevik::Session* pFirst = nullptr;
    {
        Holder holder = pcPool->acquireUnreported(serverInfo());
        ASSERT_NE(holder.get(), nullptr);
        pFirst = holder->get();
        EXPECT_NE(pFirst->getHandle(), 0u) << "the pooled session works";
    }
    EXPECT_EQ(pcPool->mReported, 0);
    Holder reported = pcPool->acquire(serverInfo());
    EXPECT_EQ(reported->get(), pFirst);
    EXPECT_EQ(pcPool->mReported, 1);
    EXPECT_EQ(mpLog->texts(5016).size(), 1u) << "one session, opened once";
}

// How the pool's owner takes a session of the one server, in order: 'u'
// acquireUnreported, 'i' acquireIdle, 'a' acquire; each holder is given back
// before the next step.
struct AnnounceCase {
    const char* name;
    // An 'i' needs an idle session left by an earlier step, so it cannot come first: the empty
    // holder would fail the test at once.
    const char* steps;
    std::vector<size_t> announced;  // VQM5016I lines after each step
};

void PrintTo(const AnnounceCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolAnnounceTest : public PoolTest, public ::testing::WithParamInterface<AnnounceCase> {};

// A session is announced once, when an acquire first hands it out: the
// owner's own work before (a restore's inquiry, the backup marks) opens it
// without a word, and one that only that work used is never announced.
TEST_P(PoolAnnounceTest, ASessionIsAnnouncedWhenAnAcquireFirstHandsItOut)
{
    const AnnounceCase& c = GetParam();
    std::shared_ptr<WatchedPool> pcPool = pool();
    std::vector<size_t> announced;
    for (const char* pStep = c.steps; *pStep != '\0'; ++pStep) {
        Holder holder = *pStep == 'u'   ? pcPool->acquireUnreported(serverInfo())
                        : *pStep == 'i' ? pcPool->acquireIdle(serverInfo())
                                        : pcPool->acquire(serverInfo());
        ASSERT_NE(holder.get(), nullptr) << "step " << (pStep - c.steps);
        // The counts are running totals. For "uia" they are 0, 0 and 1: neither the unreported nor
        // the idle step announces anything, and the final acquire does.
        announced.push_back(mpLog->texts(5016).size());
    }
    EXPECT_EQ(announced, c.announced);
    EXPECT_EQ(pcPool->countResources(), 1) << "one session served every step";
}

// In "aua" the first acquire announces the session, so the total stays at 1 through the two later
// steps. "uu" stays at 0 since no acquire ever hands the session out.
INSTANTIATE_TEST_SUITE_P(Steps, PoolAnnounceTest,
                         ::testing::Values(AnnounceCase{"UnreportedThenAcquired", "ua", {0, 1}},
                                           AnnounceCase{"UnreportedTwiceThenAcquiredTwice", "uuaa", {0, 0, 1, 1}},
                                           AnnounceCase{"UnreportedThenIdleThenAcquired", "uia", {0, 0, 1}},
                                           AnnounceCase{"UnreportedOnly", "uu", {0, 0}},
                                           AnnounceCase{"AcquiredThenUnreported", "aua", {1, 1, 1}}),
                         [](const ::testing::TestParamInfo<AnnounceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PoolTest, AnUnreportedSessionKeepsTheLimit)
{
    std::shared_ptr<WatchedPool> pcPool = pool(1);
    // This holder keeps the only permitted session busy, so the unreported request finds neither
    // an idle session to reuse nor room for a second one.
    Holder a = pcPool->acquire(serverInfo("A"));
    auto e = thrown<QEL_Exception>([&] { pcPool->acquireUnreported(serverInfo("A")); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getMsgString().getNumber(), 1586);
    EXPECT_EQ(pcPool->countResources(), 1);
}

// How the one waiting for a session hears that the last one was given back.
enum class Waiter { InTheListener, OnAThreadTheListenerWakes };

const char* waiterName(Waiter waiter)
{
    return waiter == Waiter::InTheListener ? "InTheListener" : "OnAThreadTheListenerWakes";
}

void PrintTo(Waiter waiter, std::ostream* os)
{
    *os << waiterName(waiter);
}

// A listener that hands the freed session on: it runs the waiter's acquire
// itself, or wakes a waiting thread and waits until that thread has tried.
class HandOnListener : public QEL_ReleaseResourceListener {
public:
    HandOnListener(Waiter how, std::function<void()> waiterAcquires)
        : mHow(how),
          mWaiterAcquires(std::move(waiterAcquires))
    {}
    // Called while the session is being given back, and does not return until the waiter has tried
    // to acquire. This works only if the pool has already marked the session free and holds no
    // lock that acquire needs.
    void resourceReleased() override
    {
        if (mHow == Waiter::InTheListener) {
            mWaiterAcquires();
            return;
        }
        // The flag is set under the mutex, so the waiter cannot miss it: if it is not waiting yet,
        // it finds the flag set when it gets there.
        std::unique_lock<std::mutex> lock(*mpMutex);
        *mpWoken = true;
        mpCondition->notify_all();
        // Waiting releases the mutex, without which the waiter could not get past its own wait.
        // Both directions share one condition variable and are told apart by their flags.
        mpCondition->wait(lock, [this] { return *mpTried; });
    }

    Waiter mHow;
    std::function<void()> mWaiterAcquires;
    // Set by the test before the first release. They point to its local variables and are used
    // only when a thread is woken, not when the listener acquires by itself.
    std::mutex* mpMutex = nullptr;
    std::condition_variable* mpCondition = nullptr;
    bool* mpWoken = nullptr;
    bool* mpTried = nullptr;
};

class PoolWaiterTest : public PoolTest, public ::testing::WithParamInterface<Waiter> {};

TEST_P(PoolWaiterTest, WaiterWokenByListenerFindsTheSessionFree)
{
    std::shared_ptr<WatchedPool> pcPool = pool(1);
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;
    bool tried = false;
    int32_t failure = 0;
    Holder taken;
    auto waiterAcquires = [&] {
        try {
            // No listener is passed here, so giving this session back at the end of the test does
            // not start another hand-on.
            taken = pcPool->acquire(serverInfo());
        } catch (const QEL_Exception& e) {
            // The number is kept instead of letting the exception out, which would end the process
            // when thrown on the waiter's thread. With a limit of 1, a session still busy would
            // show up here as 1586.
            failure = e.getMsgString().getNumber();
        }
    };
    // The plain pointer is needed to fill in the fields below; the Pool::Listener made from it
    // afterwards is what the pool works with.
    auto* pHandOn = new HandOnListener(GetParam(), waiterAcquires);
    pHandOn->mpMutex = &mutex;
    pHandOn->mpCondition = &condition;
    pHandOn->mpWoken = &woken;
    pHandOn->mpTried = &tried;
    Pool::Listener pListener(pHandOn);
    Holder first = pcPool->acquire(serverInfo(), pListener);
    QEL_Brevik::Session* pSession = first->get();

    std::thread waiter;
    if (GetParam() == Waiter::OnAThreadTheListenerWakes) {
        waiter = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [&] { return woken; });
            // Released so that the acquire runs without the test's mutex, then taken again to set
            // the flag that the listener waits for.
            lock.unlock();
            waiterAcquires();
            lock.lock();
            tried = true;
            condition.notify_all();
        });
    }
    // Gives the session back on this thread and so runs the listener inside this statement. In
    // both variants the waiter's attempt is over when it returns.
    first = nullptr;
    // In the variant where the listener acquires by itself no thread was started, and joining an
    // empty std::thread would throw.
    if (waiter.joinable()) {
        waiter.join();
    }
    EXPECT_EQ(failure, 0) << "the woken acquire found the session still busy";
    ASSERT_NE(taken.get(), nullptr);
    EXPECT_EQ(taken->get(), pSession) << "the given-back session is handed on";
    EXPECT_EQ(pcPool->countResources(), 1);
}

INSTANTIATE_TEST_SUITE_P(Waiters, PoolWaiterTest,
                         ::testing::Values(Waiter::InTheListener, Waiter::OnAThreadTheListenerWakes),
                         [](const ::testing::TestParamInfo<Waiter>& info) { return waiterName(info.param); });

TEST_F(PoolTest, LimitReachedWithAllInUseRaises1586)
{
    std::shared_ptr<WatchedPool> pcPool = pool(2);
    Holder a1 = pcPool->acquire(serverInfo("A"));
    Holder a2 = pcPool->acquire(serverInfo("A"));
    // Both places are held by A's sessions in use. There is no idle one to remove in favour of B,
    // so the request is refused and nothing is taken from A.
    auto e = thrown<QEL_Exception>([&] { pcPool->acquire(serverInfo("B")); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getMsgString().getNumber(), 1586);
    EXPECT_EQ(pcPool->countResources(), 2) << "the pool is unchanged";
}

TEST_F(PoolTest, LimitReachedRemovesAnIdleSessionOfAnotherServer)
{
    std::shared_ptr<WatchedPool> pcPool = pool(2);
    Holder a1 = pcPool->acquire(serverInfo("A"));
    // Given back at once, so A has one session in use and one idle. B's request then finds the
    // pool full at two, the idle session goes and B's takes its place: three opened in all, two
    // left.
    pcPool->acquire(serverInfo("A"));
    Holder b = pcPool->acquire(serverInfo("B"));
    // A's idle session is freed when it makes room, so sessions are told
    // apart by the opening message each one logged, which outlives them.
    const std::vector<std::string> opened = mpLog->texts(5016);
    ASSERT_EQ(opened.size(), 3u) << "B got a session of its own, not A's idle one";
    EXPECT_NE(opened[2].find("on server B "), std::string::npos) << opened[2];
    EXPECT_EQ(pcPool->countResources(), 2) << "A's idle session made room";
}

TEST_F(PoolTest, IdleSessionIsRemovedOnTheEleventhCycle)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    pcPool->acquire(serverInfo());
    // An idle session has to last ten full tenths of the time-out. As the release may fall
    // anywhere within a tenth, ten cycles must leave it alone and the eleventh removes it.
    for (int i = 0; i < 10; ++i) {
        cycle(*pcPool);
        EXPECT_EQ(pcPool->countResources(), 1) << "cycle " << i + 1;
    }
    cycle(*pcPool);
    EXPECT_EQ(pcPool->countResources(), 0);
}

TEST_F(PoolTest, SessionTakenBeforeItsExpiryIsKept)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    QEL_Brevik::Session* pSession = pcPool->acquire(serverInfo())->get();
    // Ten cycles bring the session to the point where the next one would remove it.
    for (int i = 0; i < 10; ++i) {
        cycle(*pcPool);
    }
    {
        Holder holder = pcPool->acquire(serverInfo());
        EXPECT_EQ(holder->get(), pSession);
        // This would have been the removing cycle, but the session is in use and stays. The
        // release at the end of the block starts a new count, so ten more cycles keep it and one
        // more removes it.
        cycle(*pcPool);
        EXPECT_EQ(pcPool->countResources(), 1);
    }
    for (int i = 0; i < 10; ++i) {
        cycle(*pcPool);
    }
    EXPECT_EQ(pcPool->countResources(), 1) << "idle time starts again at the release";
    cycle(*pcPool);
    EXPECT_EQ(pcPool->countResources(), 0);
}

// The reaper thread on a short time-out: the idle session goes after ten to
// eleven tenths of it, counted in the reaper's own cycles.
TEST_F(PoolTest, ReaperRemovesIdleSessionsAfterTheTimeout)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    pcPool->setTimeout(100);
    // Taken before the reaper starts, so no cycle can find the pool empty before the release and
    // spoil the first empty cycle that is noted.
    Holder holder = pcPool->acquire(serverInfo());
    holder->get()->getHandle();
    pcPool->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    // Read before the release, so one more cycle may finish in between. That is why 12 is accepted
    // besides 11: with 3 read here, the pool may be empty after cycle 14 or 15.
    const int64_t releasedAfter = pcPool->cycles();
    holder = nullptr;
    const int64_t emptyAt = pcPool->waitUntilEmpty(100);
    // The thread is stopped and joined before any check, since a failing ASSERT leaves the test at
    // once.
    pcPool->stop();
    pcPool->join();
    ASSERT_GE(emptyAt, 0) << "not removed";
    EXPECT_GE(emptyAt - releasedAfter, 11);
    EXPECT_LE(emptyAt - releasedAfter, 12);
    EXPECT_NE(standinLog().find("terminated"), std::string::npos) << "its API session ended";
}

TEST_F(PoolTest, StoppingWakesTheReaperAtOnce)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    // With an hour as time-out, a tenth of it is six minutes. The join below returns promptly only
    // if stop() interrupts that sleep.
    pcPool->setTimeout(3600 * 1000);
    pcPool->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    pcPool->stop();
    pcPool->join();
    EXPECT_TRUE(pcPool->isInState(QEL_Service::STOPPED));
}

struct TimeoutCase {
    const char* value;
    uint32_t milliseconds;
};

void PrintTo(const TimeoutCase& c, std::ostream* os)
{
    *os << "value " << ::testing::PrintToString(c.value);
}

class PoolTimeoutTest : public PoolTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(PoolTimeoutTest, EnvironmentSetsOnlyAPositiveTimeout)
{
    // The variable is read while the pool is constructed, so it can be cleared straight
    // afterwards, before the check and before other tests build their pools.
    QEL_System::setenv("VORN_ZARNSESSION_TIMEOUT", GetParam().value);
    std::shared_ptr<WatchedPool> pcPool = pool();
    QEL_System::setenv("VORN_ZARNSESSION_TIMEOUT", "");
    EXPECT_EQ(pcPool->getTimeout(), GetParam().milliseconds);
}

// Leading blanks are skipped and reading stops at the first other character, so " 7x" is 7
// seconds. Values that are not positive leave the default of 10000. The huge one is capped at
// 4294967 seconds, the most whole seconds whose milliseconds fit into 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, PoolTimeoutTest,
                         ::testing::Values(TimeoutCase{"", 10000}, TimeoutCase{"30", 30000}, TimeoutCase{"2", 2000},
                                           TimeoutCase{" 7x", 7000}, TimeoutCase{"0", 10000}, TimeoutCase{"-5", 10000},
                                           TimeoutCase{"abc", 10000}, TimeoutCase{"99999999999", 4294967000u}));

struct ModeCase {
    const char* mode;
    const char* used;  // reported in VQM5016I; null when refused
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mode " << ::testing::PrintToString(c.mode);
}

class PoolModeTest : public PoolTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PoolModeTest, BufferCopyModeChoosesTheSession)
{
    const ModeCase& c = GetParam();
    std::shared_ptr<WatchedPool> pcPool = pool(10, c.mode);
    // The constructor accepts any mode; an unknown one is refused only when a session is needed,
    // and before anything is added to the pool.
    if (c.used == nullptr) {
        EXPECT_ANY_THROW(pcPool->acquire(serverInfo()));
        EXPECT_EQ(pcPool->countResources(), 0);
        return;
    }
    pcPool->acquire(serverInfo("TESTSRV", "SHORT"));
    const std::vector<std::string> reported = mpLog->texts(5016);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("SHORT"), std::string::npos) << reported[0];
    EXPECT_NE(reported[0].find("TESTSRV"), std::string::npos) << reported[0];
    EXPECT_NE(reported[0].find(c.used), std::string::npos) << reported[0];
}

// AUTO is reported as the mode it resolves to, PREVENT. The comparison is case-sensitive, so
// "simple" is refused.
INSTANTIATE_TEST_SUITE_P(Modes, PoolModeTest,
                         ::testing::Values(ModeCase{"SIMPLE", "SIMPLE"}, ModeCase{"AUTO", "PREVENT"},
                                           ModeCase{"simple", nullptr}, ModeCase{"PREVENT", "PREVENT"}));

TEST_F(PoolTest, UnknownModeNamesTheAllowedValues)
{
    std::shared_ptr<WatchedPool> pcPool = pool(10, "auto");
    auto e = thrown<QEL_IllegalParameterException>([&] { pcPool->acquire(serverInfo()); });
    ASSERT_NE(e, nullptr);
    // The exception carries the refused text as the parameter's name and the list of allowed modes
    // as its value.
    EXPECT_EQ(str(e->getParameterName()), "auto");
    EXPECT_EQ(str(e->getParameterValue()), "AUTO, PREVENT, SIMPLE");
}

TEST_F(PoolTest, OptionFileStandsNextToTheClientOptionFile)
{
    // The file takes the directory of the client option file and the bare server name: what
    // follows an '@' and what precedes a ':' are both dropped, so all three spellings lead to
    // SRV.opt.
    const Pool p(QEL_WString("/etc/brv/dsm.opt"), 1, false, QEL_WString("SIMPLE"), 0);
    EXPECT_EQ(str(p.optionFileFor(serverInfo("SRV"))), "/etc/brv/SRV.opt");
    EXPECT_EQ(str(p.optionFileFor(serverInfo("SRV@backup.example"))), "/etc/brv/SRV.opt");
    EXPECT_EQ(str(p.optionFileFor(serverInfo("backup.example:SRV"))), "/etc/brv/SRV.opt");
}

TEST_F(PoolTest, AddingAnEmptyResourceIsRefused)
{
    std::shared_ptr<WatchedPool> pcPool = pool();
    EXPECT_THROW(pcPool->addResource(serverInfo(), QEL_CountedPointer<QEL_Brevik::Session>()),
                 QEL_IllegalParameterException);
}

// Keys, server entries and mux keys reach the trace with the password
// masked, whatever path writes them.
TEST_F(PoolTest, TraceNeverShowsThePassword)
{
    // Declared outside the block so that it also records what the pool writes while it is
    // destroyed.
    TraceCapture trace;
    {
        std::shared_ptr<WatchedPool> pcPool = pool();
        Holder holder = pcPool->acquire(serverInfo());
        holder->get()->getHandle();
        holder = nullptr;
        // Eleven cycles remove the idle session, which brings the removal's trace lines into the
        // check as well.
        for (int i = 0; i < 11; ++i) {
            cycle(*pcPool);
        }
        const QEL_ServerInfo info = serverInfo();
        const QEL_MuxKey muxKey(QEL_WString("ABCDEFGHIJKLMNOP"), QEL_CString("descr"), info, false, 0, 1);
        QEL_TRACE(TRACE_ALL, "info"
                                 << "=" << info << " text=" << info.toString().data());
        QEL_TRACE(TRACE_ALL, "muxKey"
                                 << "=" << muxKey << " text=" << muxKey.toString().data());
    }
    const std::string text = trace.text();
    // This check and the next one show that something was traced and masked; without them an empty
    // trace would pass the search for the password.
    EXPECT_NE(text.find("acquiring resource"), std::string::npos) << "the pool traced";
    EXPECT_NE(text.find("***"), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

// A logon ahead opens a plain session before any pool exists; the first
// plain pool that needs a session for an equal entry takes it, so the run's
// session neither opens nor derives the password again. A logon ahead that
// fails reports nothing and leaves the run's session to log on, and to
// fail, as it would have; a session that no pool took ends with
// endLogonsAhead.
struct AheadCase {
    const char* name;
    const char* server;
    const char* aheadPassword;
    const char* runPassword;
    const char* mode;     // the pool's buffer-copy mode
    size_t derivedAhead;  // "password ... derived" lines after the logon ahead
    size_t derivedByRun;  // more of them after the pool's session opened
    size_t opened;        // sessions opened in all
    size_t leftAhead;     // sessions that endLogonsAhead ended
    bool runOpens;
};

void PrintTo(const AheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolAheadTest : public PoolTest, public ::testing::WithParamInterface<AheadCase> {
protected:
    // Sessions logged on to ahead belong to no pool, so they would survive into the next test if
    // an assertion ended this one early. They are ended before the base class takes its fixture
    // down.
    void TearDown() override
    {
        Pool::endLogonsAhead();
        PoolTest::TearDown();
    }
    // Counts over the whole log, so the test works with differences from a starting value.
    size_t derivations() const { return standinLogCount(std::string("password of node ") + kNode + " derived"); }
    // The text of what opening the pool's session of the entry throws; empty
    // when it opens.
    std::string openThroughPool(const char* password, const char* mode = "SIMPLE")
    {
        QEL_ServerInfo info = serverInfo(kServer);
        info.setPassword(QEL_WString(password));
        // Four API buffers for a direct-I/O session; a plain one has none.
        auto pcPool = std::make_shared<WatchedPool>(QEL_WString(mConfig.c_str()), 10, false, QEL_WString(mode), 4);
        try {
            Holder holder = pcPool->acquire(info);
            holder->get()->getHandle();
            return std::string();
        } catch (const QEL_Exception& exception) {
            return str(exception.getMessage().getText());
        }
    }
};

TEST_P(PoolAheadTest, ThePoolTakesTheSessionLoggedOnToAhead)
{
    const AheadCase& c = GetParam();
    // What the run's open gives without a logon ahead: failures are not
    // remembered, so a second open fails the same way.
    const std::string alone = c.runOpens ? std::string() : openThroughPool(c.runPassword, c.mode);
    // Taken after the trial open above, so that its own derivation and messages do not count
    // towards the logon ahead.
    const size_t before = derivations();
    const std::vector<int32_t> reported = mpLog->numbers();
    TraceCapture trace;
    QEL_ServerInfo info = serverInfo(c.server);
    info.setPassword(QEL_WString(c.aheadPassword));
    EXPECT_NO_THROW(Pool::logOnAhead(QEL_WString(mConfig.c_str()), info));
    EXPECT_EQ(derivations() - before, c.derivedAhead) << standinLog();
    EXPECT_EQ(mpLog->numbers(), reported) << "nothing reported";

    // The pool asks for kServer in every case, even where the logon ahead went to another server.
    // Both texts are empty when the run's session opens.
    EXPECT_EQ(openThroughPool(c.runPassword, c.mode), alone);
    EXPECT_EQ(derivations() - before, c.derivedAhead + c.derivedByRun) << standinLog();
    EXPECT_EQ(standinLogCount("opened for node"), c.opened) << standinLog();
    const size_t ended = standinLogCount(" terminated");
    Pool::endLogonsAhead();
    EXPECT_EQ(standinLogCount(" terminated") - ended, c.leftAhead) << standinLog();
    EXPECT_EQ(trace.text().find(kPassword), std::string::npos) << "the trace shows no password";
}

// In the last case the PREVENT pool cannot use the plain session: it opens a second one without
// deriving the password again, and the first is left for endLogonsAhead. After a wrong password
// ahead, the run derives once more with its own.
INSTANTIATE_TEST_SUITE_P(
    Logons, PoolAheadTest,
    ::testing::Values(
        AheadCase{"TheRightPassword", kServer, kPassword, kPassword, "SIMPLE", 1, 0, 1, 0, true},
        AheadCase{"AWrongPasswordAheadThenTheRightOne", kServer, "not-its-password", kPassword, "SIMPLE", 1, 1, 1, 0,
                  true},
        AheadCase{"AWrongPasswordFailsTheRunAsWithoutIt", kServer, "not-its-password", "not-its-password", "SIMPLE", 1,
                  1, 0, 0, false},
        AheadCase{"AServerWithoutOptionFile", "NOSUCHSRV", kPassword, kPassword, "SIMPLE", 0, 1, 1, 0, true},
        AheadCase{"ADirectIoPoolOpensItsOwn", kServer, kPassword, kPassword, "PREVENT", 1, 0, 2, 1, true}),
    [](const ::testing::TestParamInfo<AheadCase>& info) { return std::string(info.param.name); });

}  // namespace
