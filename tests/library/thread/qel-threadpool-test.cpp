// Library threads carried by parked pool workers: a reused worker gives its
// service what a thread of its own would (inherited slots, unset private
// slots, counted users released at the end, joins and the join of all), and
// the pool starts a platform thread only when no worker is parked.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/thread/qel-mutex.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadlocal.h"
#include "library/thread/qel-threadlocalcountedpointer.h"
#include "library/thread/qel-threadpool.h"
#include "tests/library/thread/thread-test-support.h"

namespace {

using threadtest::FunctionService;
using threadtest::service;
using threadtest::Tracked;

// A number for the calling thread, never given to another one (thread ids
// and thread-local addresses may be those of an ended thread).
uint64_t threadToken()
{
    static std::atomic<uint64_t> sNext{1};
    thread_local const uint64_t tToken = sNext.fetch_add(1);
    return tToken;
}

void runJoined(QEL_Thread::Carrier carrier, std::function<void()> work)
{
    QEL_Thread thread(service(std::move(work)), carrier);
    thread.join();
}

struct CarrierCase {
    std::string name;
    QEL_Thread::Carrier carrier;
};

void PrintTo(const CarrierCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every check holds for a thread of its own and for a reused worker alike.
class SameAsAFreshThread : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(SameAsAFreshThread, SlotsStartAsTheStartersInheritableValuesAndNothingElse)
{
    QEL_ThreadLocal<int> inheritable(QEL_ThreadLocalHelper::MODE_INHERITABLE);
    QEL_ThreadLocal<int> privateSlot(QEL_ThreadLocalHelper::MODE_PRIVATE);
    int first = 1;
    int second = 2;
    int left = 3;
    // The earlier work leaves values in both slots of its thread.
    inheritable.set(&first);
    runJoined(GetParam().carrier, [&] {
        inheritable.set(&left);
        privateSlot.set(&left);
    });
    inheritable.set(&second);
    int* pInherited = nullptr;
    int* pPrivate = &left;
    runJoined(GetParam().carrier, [&] {
        pInherited = inheritable.get();
        pPrivate = privateSlot.get();
    });
    EXPECT_EQ(pInherited, &second);
    EXPECT_EQ(pPrivate, nullptr);
    inheritable.set(nullptr);
    QEL_Thread::joinAllThreads();
}

TEST_P(SameAsAFreshThread, ItsUseOfAnInheritedObjectEndsWithItsWork)
{
    std::atomic<int> deleted{0};
    QEL_ThreadLocalCountedPointer<Tracked> pointer(std::make_shared<Tracked>(&deleted),
                                                   QEL_ThreadLocalHelper::MODE_INHERITABLE);
    Tracked* pSeen = nullptr;
    runJoined(GetParam().carrier, [&] { pSeen = pointer.get(); });
    EXPECT_NE(pSeen, nullptr);
    EXPECT_EQ(deleted, 0);
    pointer.set(static_cast<Tracked*>(nullptr));
    // The work's thread no longer counts as a user, parked or ended.
    EXPECT_EQ(deleted, 1);
    QEL_Thread::joinAllThreads();
}

TEST_P(SameAsAFreshThread, TheJoinOfAllWaitsForWorkInProgressOnly)
{
    std::latch release(1);
    std::atomic<bool> done{false};
    QEL_Thread thread(service([&] {
                          release.wait();
                          done = true;
                      }),
                      GetParam().carrier);
    EXPECT_EQ(QEL_Thread::getRunningCount(), 1);
    bool doneWhenJoined = false;
    std::thread joiner([&] {
        QEL_Thread::joinAllThreads();
        doneWhenJoined = done;
    });
    release.count_down();
    joiner.join();
    EXPECT_TRUE(doneWhenJoined);
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
    thread.join();
    // Parked workers hold no one up.
    QEL_Thread::joinAllThreads();
}

INSTANTIATE_TEST_SUITE_P(Carriers, SameAsAFreshThread,
                         ::testing::Values(CarrierCase{"own", QEL_Thread::Carrier::OWN},
                                           CarrierCase{"parked", QEL_Thread::Carrier::PARKED}),
                         [](const ::testing::TestParamInfo<CarrierCase>& info) { return info.param.name; });

struct StartCase {
    std::string name;
    QEL_Thread::Carrier carrier;
    int waves;          // one after another
    int width;          // services running at once in a wave
    int64_t maxStarts;  // platform threads started, at most
    size_t maxThreads;  // distinct threads that ran the services, at most
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlatformStarts : public ::testing::TestWithParam<StartCase> {};

TEST_P(PlatformStarts, AreMadeOnlyWhereNoWorkerIsParked)
{
    const StartCase& c = GetParam();
    // Workers that earlier tests left parked are reused as well: the bounds
    // are upper ones.
    const int64_t before = QEL_Thread::getPlatformStartCount();
    std::set<uint64_t> tokens;
    QEL_Mutex tokensMutex;
    for (int wave = 0; wave < c.waves; ++wave) {
        std::latch allRunning(c.width);
        std::vector<QEL_Thread> threads;
        for (int i = 0; i < c.width; ++i) {
            threads.emplace_back(service([&] {
                                     {
                                         QEL_MutexLock lock(&tokensMutex);
                                         tokens.insert(threadToken());
                                     }
                                     allRunning.arrive_and_wait();
                                 }),
                                 c.carrier);
        }
        // A worker is parked before its joiners wake, so the next wave finds it.
        for (QEL_Thread& thread : threads)
            thread.join();
    }
    EXPECT_LE(QEL_Thread::getPlatformStartCount() - before, c.maxStarts);
    EXPECT_LE(tokens.size(), c.maxThreads);
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waves, PlatformStarts,
    ::testing::Values(StartCase{"own_one_after_another", QEL_Thread::Carrier::OWN, 20, 1, 20, 20},
                      StartCase{"parked_one_after_another", QEL_Thread::Carrier::PARKED, 20, 1, 1, 1},
                      StartCase{"parked_five_at_once_twice", QEL_Thread::Carrier::PARKED, 2, 5, 5, 5}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// Work handed to a worker that parked before its last work had quite
// returned runs on that worker; the next hand-out must find another one, or
// work that waits for it would wait forever.
TEST(ThreadPool, WorkThatWaitsForTheNextWorkIsNotQueuedBehindIt)
{
    for (int round = 0; round < 200; ++round) {
        runJoined(QEL_Thread::Carrier::PARKED, [] {});
        std::latch second(1);
        QEL_Thread waiting(service([&] { second.wait(); }), QEL_Thread::Carrier::PARKED);
        QEL_Thread releasing(service([&] { second.count_down(); }), QEL_Thread::Carrier::PARKED);
        waiting.join();
        releasing.join();
    }
    QEL_Thread::joinAllThreads();
}

TEST(ThreadPool, ABusyPoolLetsAThreadOfItsOwnCarryTheWork)
{
    const int width = QEL_ThreadPool::kMaxWorkers + 3;
    std::latch allRunning(width);
    std::atomic<int> ran{0};
    std::vector<QEL_Thread> threads;
    for (int i = 0; i < width; ++i) {
        threads.emplace_back(service([&] {
                                 ++ran;
                                 allRunning.arrive_and_wait();
                             }),
                             QEL_Thread::Carrier::PARKED);
    }
    for (QEL_Thread& thread : threads)
        thread.join();
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(ran, width);
    EXPECT_LE(QEL_ThreadPool::getWorkerCount(), QEL_ThreadPool::kMaxWorkers);
}

}  // namespace
