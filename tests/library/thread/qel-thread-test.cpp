// Library threads: start, join, restart, failures inside the thread, and the
// process-wide wait for every library thread.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-thread.h"
#include "library/thread/trace-test-support.h"
#include "tests/library/thread/thread-test-support.h"

namespace {

using threadtest::FunctionService;
using threadtest::service;

// Counts thread exits: a thread-local object's destructor runs when its
// thread really ends, after the thread's work and its bookkeeping.
std::atomic<int> exitedThreads{0};
// Counts just the threads whose service has set armed, so the test's own thread does not add to
// the number.
struct ExitCounter {
    bool armed = false;
    ~ExitCounter()
    {
        if (armed)
            ++exitedThreads;
    }
};
thread_local ExitCounter exitCounter;

TEST(Thread, JoinEndsTheActivityAndTheThreadCanRunAgain)
{
    std::atomic<int> runs{0};
    auto pcService = service([&] { ++runs; });
    // The constructor starts the service at once; a separate start is needed only after a join.
    QEL_Thread thread(pcService);
    thread.join();
    EXPECT_FALSE(thread.isActive());
    EXPECT_EQ(runs, 1);

    thread.start(pcService);
    EXPECT_TRUE(thread.isActive());
    thread.join();
    EXPECT_EQ(runs, 2);
    QEL_Thread::joinAllThreads();
}

TEST(Thread, StartWhileActiveIsRefusedAndLeavesTheRunningThreadAlone)
{
    // Keeps the first run unfinished, so the thread is certain to be active at the second start.
    std::latch release(1);
    std::atomic<int> runs{0};
    auto pcService = service([&] {
        release.wait();
        ++runs;
    });
    QEL_Thread thread(pcService);
    EXPECT_THROW(thread.start(pcService), QEL_IllegalStateException);
    EXPECT_TRUE(thread.isActive());
    release.count_down();
    thread.join();
    EXPECT_EQ(runs, 1);
    // Finished but not joined counts as active as well.
    thread.start(pcService);
    // Waits for the thread to end but does not join this object, which is how a finished thread
    // can still be active.
    QEL_Thread::joinAllThreads();
    EXPECT_TRUE(thread.isActive());
    EXPECT_THROW(thread.start(pcService), QEL_IllegalStateException);
    thread.join();
    EXPECT_EQ(runs, 2);
}

TEST(Thread, CopiesShareTheThread)
{
    std::latch release(1);
    QEL_Thread thread(service([&] { release.wait(); }));
    QEL_Thread copy(thread);
    QEL_Thread assigned;
    assigned = thread;
    EXPECT_TRUE(copy.isActive());
    EXPECT_TRUE(assigned.isActive());
    release.count_down();
    // The join through one copy ends the activity for all three objects, since they share one
    // thread.
    copy.join();
    EXPECT_FALSE(thread.isActive());
    EXPECT_FALSE(assigned.isActive());
    QEL_Thread::joinAllThreads();
}

TEST(Thread, JoinOfANeverStartedThreadReturnsAtOnce)
{
    QEL_Thread thread;
    EXPECT_FALSE(thread.isActive());
    thread.join();
    EXPECT_FALSE(thread.isActive());
}

TEST(Thread, ServiceNotOwnedBySharedPointerIsRefused)
{
    // Lives on the stack, so no shared pointer exists that the thread could hold to keep it alive.
    FunctionService unowned([] {});
    QEL_Thread thread;
    EXPECT_THROW(thread.start(&unowned), QEL_NullPointerException);
    EXPECT_FALSE(thread.isActive());
    // The refusal must not leave a count behind, or the process-wide wait would expect a thread
    // that never ran.
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

struct FailureCase {
    std::string name;
    std::function<void()> fail;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThreadFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever the service throws stays inside its thread: joiners return, the
// service is released, and the count falls back.
TEST_P(ThreadFailure, StaysInsideTheThread)
{
    std::weak_ptr<FunctionService> watched;
    {
        // The block drops the test's own pointer and the thread object, so that just the library
        // could still hold the service afterwards.
        auto pcService = service(GetParam().fail);
        watched = pcService;
        QEL_Thread thread(pcService);
        thread.join();
        EXPECT_FALSE(thread.isActive());
    }
    // The join above ends the activity, but the thread may still be finishing. Waiting for its end
    // comes before the check that the service has been released.
    QEL_Thread::joinAllThreads();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

// The three kinds have no common base that one handler could catch, so the thread must deal with
// each of them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ThreadFailure,
    ::testing::Values(FailureCase{"LibraryException",
                                  [] {
                                      throw QEL_UnknownException(
                                          QEL_MsgString(9204, QEL_WString(QEL_CString("run failed")), nullptr), 0);
                                  }},
                      FailureCase{"StandardException", [] { throw std::runtime_error("failed"); }},
                      FailureCase{"AnythingElse", [] { throw 42; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// With tracing on, a failure inside the thread is written to the trace with
// its message, and the thread still ends normally.
TEST(Thread, FailureInsideTheThreadIsTraced)
{
    QEL_StackTraceMark::initialize();
    {
        tracetest::TraceCapture trace(TRACE_ALL);
        QEL_Thread thread(service(
            [] { throw QEL_UnknownException(QEL_MsgString(9204, QEL_WString(QEL_CString("broken")), nullptr), 0); }));
        thread.join();
        // The trace is read after the thread has ended, so its last lines are included.
        QEL_Thread::joinAllThreads();
        const std::string text = trace.text();
        const std::string::size_type at = text.find("Thread terminated with errors: ");
        // Has to end the test when the text is missing, because substr throws for a position of
        // npos.
        ASSERT_NE(at, std::string::npos) << text;
        // Searches from the heading onwards, so an earlier "broken" in the trace would not count.
        EXPECT_NE(text.find("broken", at), std::string::npos) << text.substr(at, 300);
        EXPECT_NE(text.find("Created Thread"), std::string::npos);
    }
}

class JoinAll : public ::testing::TestWithParam<int> {};

TEST_P(JoinAll, ReturnsOnlyWhenEveryLibraryThreadHasEnded)
{
    const int count = GetParam();
    // The counter is shared by all tests in this program, so each test that reads it begins by
    // setting it to 0.
    exitedThreads = 0;
    std::latch release(1);
    std::vector<QEL_Thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(service([&] {
            // Set on the new thread itself, since each thread has its own exitCounter.
            exitCounter.armed = true;
            release.wait();
        }));
    }
    // The latch keeps the threads from ending, and the number must be right even if some have not
    // yet begun their work: a thread is counted before its constructor returns.
    EXPECT_EQ(QEL_Thread::getRunningCount(), count);
    release.count_down();
    QEL_Thread::joinAllThreads();
    // Thread-local destructors run at the very end of a thread, so the full number shows that the
    // wait lasts beyond the end of the service's work.
    EXPECT_EQ(exitedThreads, count);
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
    // The threads have ended but still count as active until they are joined.
    for (auto& thread : threads)
        thread.join();
}

INSTANTIATE_TEST_SUITE_P(Threads, JoinAll, ::testing::Values(0, 1, 3, 10));

// Threads that start threads: the bookkeeping counts the grandchildren too.
TEST(Thread, JoinAllWaitsForThreadsStartedByLibraryThreads)
{
    exitedThreads = 0;
    std::latch release(1);
    QEL_Thread parent(service([&] {
        for (int i = 0; i < 3; ++i) {
            // The handle is destroyed at the end of each pass while its thread still waits at the
            // latch, so nothing but the library's bookkeeping knows of the child.
            QEL_Thread child(service([&] {
                exitCounter.armed = true;
                release.wait();
            }));
        }
        exitCounter.armed = true;
    }));
    // Ensures that all three children have been started before the latch opens and the wait
    // begins.
    parent.join();
    release.count_down();
    QEL_Thread::joinAllThreads();
    // Three children and the parent, which arms its own counter after starting them: 3 + 1 = 4.
    EXPECT_EQ(exitedThreads, 4);
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

}  // namespace
