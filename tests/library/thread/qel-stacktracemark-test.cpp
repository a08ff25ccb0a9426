/*
 * Checks that marks keep a call stack for each thread, write entry and exit lines to the trace,
 * and let a watchdog report threads that have gone silent. A mark pushes a level when it is
 * constructed and gives it up when it is destroyed, while getCallStack turns the calling thread's
 * levels into text. No timer drives the watchdog here: a mark on one thread checks the other
 * threads against the clock given to setClock. The watchdog tests therefore install the fake
 * clock, let a thread make a mark, move the time on and make a mark of their own.
 */
#include "library/thread/qel-stacktracemark.h"

#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-thread.h"
#include "trace-test-support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

using tracetest::normalise;
using tracetest::TraceCapture;

namespace {

class MarkTest : public ::testing::Test {
protected:
    // Must come before the first mark of a test, since a mark made without slots stores nothing.
    void SetUp() override { QEL_StackTraceMark::initialize(); }
    void TearDown() override { tracetest::resetTrace(); }
};

// Atomic because marks on several threads ask for the time while a test moves it.
std::atomic<int64_t> fakeSeconds{1000};

// setClock is given a plain function, which can capture nothing, so the time lives in a variable
// outside the tests.
int64_t fakeClock()
{
    return fakeSeconds.load();
}

// Copies the characters before the temporary that getCallStack returns is destroyed at the end of
// the statement.
std::string callStack()
{
    return std::string(QEL_StackTraceMark::getCallStack().data());
}

}  // namespace

// flags are what the trace has switched on, mask is what the mark belongs to. The two must share a
// bit for lines to be written.
struct EntryCase {
    uint32_t flags;
    uint32_t mask;
    const char* expected;
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << std::hex << "flags 0x" << c.flags << ", mask 0x" << c.mask << std::dec;
}

// The fixture comes from MarkTest, and the interface class adds just the parameter. TestWithParam
// would bring in a second Test base.
class MarkLines : public MarkTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MarkLines, EntryAndExitFollowTheMask)
{
    const EntryCase& c = GetParam();
    TraceCapture capture(c.flags);
    {
        // The call stack keeps the whole path, while the trace lines show just qel-a.cpp.
        QEL_StackTraceMark mark("/src/qel-a.cpp", 5, c.mask);
        EXPECT_EQ(callStack(), "/src/qel-a.cpp(5): \n");  // pushed either way
    }
    // Compared after the block, because the exit line is written by the mark's destructor.
    EXPECT_EQ(capture.normalised(), c.expected);
}

// In the first case 0x10000 & 0x400 is 0, so nothing is written; in the second the same bit is set
// on both sides. The mask is printed in hexadecimal, padded to eight places: 400 gets five spaces
// and 1000000 gets one.
INSTANTIATE_TEST_SUITE_P(Masks, MarkLines,
                         ::testing::Values(EntryCase{0x10000, 0x400, ""},
                                           EntryCase{0x400, 0x400,
                                                     "HH:MM:SS.mmm      400 (TID) qel-a.cpp:5  { ENTRY ...\n"
                                                     "HH:MM:SS.mmm      400 (TID) qel-a.cpp:5  ... EXIT }\n"},
                                           EntryCase{TRACE_ALL, 0x1000000,
                                                     "HH:MM:SS.mmm  1000000 (TID) qel-a.cpp:5  { ENTRY ...\n"
                                                     "HH:MM:SS.mmm  1000000 (TID) qel-a.cpp:5  ... EXIT }\n"}));

TEST_F(MarkTest, NestedMarksExitWithTheirOwnPosition)
{
    TraceCapture capture(0x400);
    {
        QEL_StackTraceMark outer("outer.cpp", 1, 0x400);
        // Destroyed before outer, as locals go in reverse order. Each exit line must name the
        // position of its own mark, not that of the latest one.
        QEL_StackTraceMark inner("inner.cpp", 2, 0x400);
    }
    EXPECT_EQ(capture.normalised(),
              "HH:MM:SS.mmm      400 (TID) outer.cpp:1  { ENTRY ...\n"
              "HH:MM:SS.mmm      400 (TID) inner.cpp:2  { ENTRY ...\n"
              "HH:MM:SS.mmm      400 (TID) inner.cpp:2  ... EXIT }\n"
              "HH:MM:SS.mmm      400 (TID) outer.cpp:1  ... EXIT }\n");
}

TEST_F(MarkTest, ChangedFlagsKeepTheExitLine)
{
    TraceCapture capture(0x400);
    {
        QEL_StackTraceMark mark("f.cpp", 3, 0x400);
        // 0x1 shares no bit with 0x400, so a new check at the exit would drop the line. That it
        // appears shows that the decision made at entry holds.
        setTraceFlags(0x1);
        // Discards the entry line, so that the exit line is all that can be left.
        capture.stream().str("");
    }
    EXPECT_EQ(capture.normalised(), "HH:MM:SS.mmm      400 (TID) f.cpp:3  ... EXIT }\n");
}

TEST_F(MarkTest, StoppedTraceDropsTheExitLine)
{
    TraceCapture capture(0x400);
    {
        QEL_StackTraceMark mark("f.cpp", 3, 0x400);
        // Unlike a change of flags, a stopped trace takes nothing more, even from a mark that has
        // written its entry line.
        stopTrace();
        capture.stream().str("");
    }
    EXPECT_EQ(capture.text(), "");
}

TEST_F(MarkTest, CallStackListsDeepestFirst)
{
    QEL_StackTraceMark a("a", 1, 0x400);
    QEL_StackTraceMark b("b", 2, 0x400);
    QEL_StackTraceMark c("c", 3, 0x400);
    EXPECT_EQ(callStack(), "c(3): \nb(2): \na(1): \n");
}

namespace {

// Leaves by exception, so its mark is already destroyed when the test's catch block runs. Together
// with throwFromB this leaves two unwound levels above a.
void throwFromC()
{
    QEL_StackTraceMark c("c", 3, 0x400);
    throw std::runtime_error("deep");
}

void throwFromB()
{
    QEL_StackTraceMark b("b", 2, 0x400);
    throwFromC();
}

}  // namespace

TEST_F(MarkTest, UnwoundMarksStayVisibleAndHandlersGoAboveThem)
{
    QEL_StackTraceMark a("a", 1, 0x400);
    try {
        throwFromB();
    } catch (const std::runtime_error&) {
        // Brackets show levels whose marks are gone but which no later mark has overwritten. Just
        // a is still active.
        EXPECT_EQ(callStack(), "( c(3):  )\n( b(2):  )\na(1): \n");

        QEL_StackTraceMark::Level* pSaved = nullptr;
        // Moves the place for new marks above the unwound levels and stores in pSaved what
        // leaveUnwind needs to undo this. Without it the handler's mark would take the level of b,
        // as d does further down.
        QEL_StackTraceMark::enterUnwind(&pSaved);
        {
            // Lives in a block of its own, so that it is gone before leaveUnwind puts the old
            // position back.
            QEL_StackTraceMark handler(QEL_CString("caught here"), "a", 9);
            EXPECT_EQ(callStack(), "a(9): caught here\n( c(3):  )\n( b(2):  )\na(1): \n");
        }
        QEL_StackTraceMark::leaveUnwind(pSaved);
        EXPECT_EQ(callStack(), "( c(3):  )\n( b(2):  )\na(1): \n");
    }
    {
        // Made without enterUnwind, so it takes the level right above a. That overwrites b, and c
        // above it is no longer listed.
        QEL_StackTraceMark d("d", 4, 0x400);
        EXPECT_EQ(callStack(), "d(4): \na(1): \n");
    }
    // A mark that ends normally leaves its level readable too; the brackets do not depend on an
    // exception.
    EXPECT_EQ(callStack(), "( d(4):  )\na(1): \n");
}

TEST_F(MarkTest, ReusedLevelLosesItsOldText)
{
    QEL_StackTraceMark a("a", 1, 0x400);
    {
        QEL_StackTraceMark withText(QEL_CString("note"), "b", 2);
    }
    // Takes the level that withText has just given up. The text "note" must be gone, although this
    // constructor is given no text to put in its place.
    QEL_StackTraceMark plain("c", 3, 0x400);
    EXPECT_EQ(callStack(), "c(3): \na(1): \n");
}

TEST_F(MarkTest, EmptyStackAndDisabledCallStacksAnswerNone)
{
    EXPECT_EQ(callStack(), "NO CALLSTACK AVAILABLE\n");
    {
        QEL_StackTraceMark a("a", 1, 0x400);
    }
    // The level of a has been given up, and nothing active lies below it. Such a level is not
    // listed by itself, so the answer is the same as for a thread without marks.
    EXPECT_EQ(callStack(), "NO CALLSTACK AVAILABLE\n");

    std::string other;
    std::thread([&other] { other = callStack(); }).join();
    EXPECT_EQ(other, "NO CALLSTACK AVAILABLE\n");

    // Threads of earlier tests may still be ending and reading the slots:
    // only the join of every thread's end keeps them off the freed slots.
    QEL_Thread::joinAllThreads();
    // No mark may be alive across this call or the initialize below. The mark between them is
    // constructed and destroyed while there are no slots.
    QEL_StackTraceMark::release();
    {
        QEL_StackTraceMark a("a", 1, 0x400);  // without slots a mark does nothing
        EXPECT_EQ(callStack(), "NO CALLSTACK AVAILABLE\n");
    }
    QEL_StackTraceMark::initialize();
}

// 5000 characters must come back unchanged, so an entry cannot be limited by a small fixed buffer.
TEST_F(MarkTest, LongEntriesAreNotCut)
{
    const std::string text(5000, 't');
    QEL_StackTraceMark a(QEL_CString(text.c_str()), "a", 1);
    EXPECT_EQ(callStack(), "a(1): " + text + "\n");
}

TEST_F(MarkTest, EachThreadHasItsOwnStack)
{
    QEL_StackTraceMark a("main", 1, 0x400);
    std::string other;
    std::thread([&other] {
        QEL_StackTraceMark b("worker", 2, 0x400);
        // Written by the worker and read after its join, which orders the two accesses without a
        // lock.
        other = callStack();
    }).join();
    EXPECT_EQ(other, "worker(2): \n");
    EXPECT_EQ(callStack(), "main(1): \n");
}

namespace {

// A second thread that makes one mark and then stays silent until released.
class SilentThread {
public:
    explicit SilentThread(const char* pFile)
        : mThread([this, pFile] {
              // Stored before mReady is counted down and read after the wait for it, so a plain
              // integer is enough.
              mId = QEL_PlatformThread::selfId();
              {
                  QEL_StackTraceMark mark(pFile, 7, 0x400);
                  mReady.count_down();
                  mGo.wait();
                  // The sign of life after the silence. For a thread already reported it brings
                  // the CONTINUING line.
                  QEL_StackTraceMark again(pFile, 8, 0x400);
              }
              // Counted down after the block, so both marks are gone when release returns.
              mDone.count_down();
          })
    {
        mReady.wait();
    }
    ~SilentThread()
    {
        // Without it the join would wait forever for a thread that still stands at mGo.
        release();
        mThread.join();
    }
    void release()
    {
        // A test may have released the thread before the destructor does, and counting a latch
        // below zero is undefined.
        if (!mReleased) {
            mReleased = true;
            mGo.count_down();
            // Lets the caller read the trace right after release, with the lines of the second
            // mark already in it.
            mDone.wait();
        }
    }
    uint64_t id() const { return mId; }

private:
    std::latch mReady{1};
    std::latch mGo{1};
    std::latch mDone{1};
    bool mReleased = false;
    uint64_t mId = 0;
    // Declared last, so the latches and the other members exist before the thread that uses them
    // starts.
    std::thread mThread;
};

size_t count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(MarkTest, WatchdogReportsASilentThreadOnceAndItsReturn)
{
    fakeSeconds = 1000;
    // Set before the thread's first mark, because a stack is watched only if it began under this
    // flag.
    TraceCapture capture(DEADLOCK_MIN);
    QEL_StackTraceMark::setClock(&fakeClock);
    SilentThread silent("silent.cpp");
    const std::string id = tracetest::hexId(silent.id());

    // The silent thread made its mark at 1000. 1005 - 1000 = 5 is more than the four seconds
    // allowed.
    fakeSeconds = 1005;
    {
        QEL_StackTraceMark first("main.cpp", 1, 0x400);
        // A second chance to report the same thread. It must find it already reported, so the
        // count below stays 1.
        QEL_StackTraceMark second("main.cpp", 2, 0x400);
    }
    const std::string reported = normalise(capture.text());
    EXPECT_EQ(count(reported, "TIMEOUT FOR THREAD"), 1u) << reported;
    EXPECT_NE(reported.find(" TIMEOUT FOR THREAD " + id + "\nsilent.cpp(7): \n\n"), std::string::npos) << reported;
    EXPECT_TRUE(std::regex_search(reported, std::regex("HH:MM:SS\\.mmm ffffffff \\(TID\\) qel-stacktracemark\\.cpp:N "
                                                       "TIMEOUT FOR THREAD ")));

    // Makes the silent thread's second mark and returns when that mark has ended, so the text read
    // next is complete.
    silent.release();
    const std::string after = capture.text();
    EXPECT_NE(after.find("CONTINUING THREAD " + id + "\n"), std::string::npos) << after;
    EXPECT_EQ(count(after, "TIMEOUT FOR THREAD"), 1u);
}

TEST_F(MarkTest, WatchdogWaitsMoreThanFourSeconds)
{
    fakeSeconds = 2000;
    TraceCapture capture(DEADLOCK_MIN);
    QEL_StackTraceMark::setClock(&fakeClock);
    SilentThread silent("silent.cpp");
    // 2004 - 2000 is exactly four seconds, which is not yet too long.
    fakeSeconds = 2004;
    {
        QEL_StackTraceMark mark("main.cpp", 1, 0x400);
    }
    silent.release();
    EXPECT_EQ(capture.text().find("TIMEOUT"), std::string::npos);
    // A thread that was not reported must not be announced as returning either.
    EXPECT_EQ(capture.text().find("CONTINUING"), std::string::npos);
}

TEST_F(MarkTest, WatchdogFollowsOnlyStacksStartedUnderDeadlockFlag)
{
    fakeSeconds = 3000;
    TraceCapture capture(0x400);
    QEL_StackTraceMark::setClock(&fakeClock);
    SilentThread unwatched("unwatched.cpp");
    // The flag comes after the thread's first mark. Ten seconds of silence would be enough for a
    // report, but this stack is not watched.
    setTraceFlags(DEADLOCK_MIN);
    fakeSeconds = 3010;
    {
        QEL_StackTraceMark mark("main.cpp", 1, 0x400);
        QEL_StackTraceMark again("main.cpp", 2, 0x400);
    }
    unwatched.release();
    EXPECT_EQ(capture.text().find("TIMEOUT"), std::string::npos);
}

TEST_F(MarkTest, WatchdogReportsEverySilentThread)
{
    fakeSeconds = 4000;
    TraceCapture capture(DEADLOCK_MIN);
    QEL_StackTraceMark::setClock(&fakeClock);
    // Each constructor waits for its thread's mark, so one is in place before two begins. Both
    // marks carry the time 4000, so the order checked below comes from the order of their start.
    SilentThread one("one.cpp");
    SilentThread two("two.cpp");
    fakeSeconds = 4100;
    {
        // A single check must report both threads and not end with the first one it finds.
        QEL_StackTraceMark mark("main.cpp", 1, 0x400);
    }
    const std::string text = capture.text();
    EXPECT_NE(text.find("TIMEOUT FOR THREAD " + tracetest::hexId(one.id()) + "\none.cpp(7): \n"), std::string::npos);
    EXPECT_NE(text.find("TIMEOUT FOR THREAD " + tracetest::hexId(two.id()) + "\ntwo.cpp(7): \n"), std::string::npos);
    // The older one first.
    EXPECT_LT(text.find("one.cpp(7)"), text.find("two.cpp(7)"));
}

// What a watched thread does to its levels right after the watchdog of
// another thread has read them, without any synchronisation between the two
// beyond the locks of the marks themselves (a relaxed flag orders them in
// time only), so that ThreadSanitizer sees every unlocked change.
struct WatchedChange {
    const char* name;
    // Called between enterUnwind and the next round, so each change has to call leaveUnwind for
    // pSaved.
    std::function<void(QEL_StackTraceMark::Level* pSaved)> change;
};

void PrintTo(const WatchedChange& c, std::ostream* os)
{
    *os << c.name;
}

class WatchedLevels : public MarkTest, public ::testing::WithParamInterface<WatchedChange> {};

TEST_P(WatchedLevels, ChangeSafelyWhileTheWatchdogReadsThem)
{
    // Several rounds: ThreadSanitizer keeps a few recent accesses per word
    // only, so one round may lose the read it would pair the change with.
    constexpr int rounds = 8;
    fakeSeconds = 5000;
    TraceCapture capture(DEADLOCK_MIN);
    QEL_StackTraceMark::setClock(&fakeClock);
    // The two counters pass the turn back and forth: unwound = 1 says that the levels of round 0
    // are ready, and read = 1 says that the watchdog has looked at them.
    std::atomic<int> unwound{0};
    std::atomic<int> read{0};
    std::thread watched([&] {
        QEL_StackTraceMark outer("watched.cpp", 7, 0x400);
        for (int round = 0; round < rounds; ++round) {
            {
                // Also puts the thread back among the unreported ones.
                QEL_StackTraceMark inner("watched.cpp", 8, 0x400);
            }
            // A handler after an exception left the inner mark.
            QEL_StackTraceMark::Level* pSaved = nullptr;
            QEL_StackTraceMark::enterUnwind(&pSaved);
            // Pairs with the acquire load in the main loop. The way back through read is relaxed
            // on purpose, so no ordering of the following change comes from it.
            unwound.store(round + 1, std::memory_order_release);
            while (read.load(std::memory_order_relaxed) <= round)
                std::this_thread::yield();
            GetParam().change(pSaved);
        }
    });
    for (int round = 0; round < rounds; ++round) {
        while (unwound.load(std::memory_order_acquire) <= round)
            std::this_thread::yield();
        // Makes the thread overdue once more in each round: a mark at 5000 is checked at 5010, and
        // one at 5010 is checked at 5020.
        fakeSeconds += 10;
        {
            // Reports the silent thread, reading its levels.
            QEL_StackTraceMark mark("main.cpp", 1, 0x400);
        }
        read.store(round + 1, std::memory_order_relaxed);
    }
    watched.join();
    EXPECT_NE(capture.text().find("TIMEOUT FOR THREAD "), std::string::npos);
    // The report shows the inner level as unwound and the outer one as active, so the check did
    // read the levels that the changes touch.
    EXPECT_NE(capture.text().find("( watched.cpp(8):  )\nwatched.cpp(7): \n"), std::string::npos) << capture.text();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WatchedLevels,
    ::testing::Values(WatchedChange{"leaveUnwind",
                                    [](QEL_StackTraceMark::Level* pSaved) { QEL_StackTraceMark::leaveUnwind(pSaved); }},
                      WatchedChange{"markInTheHandler",
                                    [](QEL_StackTraceMark::Level* pSaved) {
                                        {
                                            // Written above the unwound level while the other
                                            // thread may have that stack in view. Its block ends
                                            // before leaveUnwind, as pSaved belongs to the
                                            // position below it.
                                            QEL_StackTraceMark handler("watched.cpp", 9, 0x400);
                                        }
                                        QEL_StackTraceMark::leaveUnwind(pSaved);
                                    }},
                      WatchedChange{"textMarkInTheHandler",
                                    [](QEL_StackTraceMark::Level* pSaved) {
                                        {
                                            QEL_StackTraceMark handler(QEL_CString("caught here"), "watched.cpp", 9);
                                        }
                                        QEL_StackTraceMark::leaveUnwind(pSaved);
                                    }},
                      WatchedChange{"unwindAgain",
                                    [](QEL_StackTraceMark::Level* pSaved) {
                                        // Undoes the first unwind and then goes through a full
                                        // second pair, so the same position is moved several times
                                        // right after the read.
                                        QEL_StackTraceMark::leaveUnwind(pSaved);
                                        QEL_StackTraceMark::Level* pAgain = nullptr;
                                        QEL_StackTraceMark::enterUnwind(&pAgain);
                                        QEL_StackTraceMark::leaveUnwind(pAgain);
                                    }}),
    [](const ::testing::TestParamInfo<WatchedChange>& info) { return std::string(info.param.name); });

// The first mark of a thread that the watchdog follows: everything its level
// holds must be in place when the watch record makes it visible, since
// another thread's check may read it at once.
struct FirstMark {
    const char* name;
    // Must call whileMarked while its mark is alive, because the other thread checks the stack
    // during that call.
    std::function<void(const std::function<void()>& whileMarked)> mark;
    const char* reported;  // the thread's call stack in the report
};

void PrintTo(const FirstMark& c, std::ostream* os)
{
    *os << c.name;
}

class FirstWatchedMark : public MarkTest, public ::testing::WithParamInterface<FirstMark> {};

TEST_P(FirstWatchedMark, IsCompleteWhenTheWatchdogSeesIt)
{
    fakeSeconds = 6000;
    TraceCapture capture(DEADLOCK_MIN);
    QEL_StackTraceMark::setClock(&fakeClock);
    // Relaxed flags order the two threads in time without ordering their
    // memory, so that ThreadSanitizer sees every unlocked write.
    std::atomic<bool> marked{false};
    std::atomic<bool> read{false};
    std::thread watched([&] {
        // The callback keeps the thread inside its first mark until the main thread has made its
        // check. There is no earlier mark whose lock could have ordered the writes.
        GetParam().mark([&] {
            marked.store(true, std::memory_order_relaxed);
            while (!read.load(std::memory_order_relaxed))
                std::this_thread::yield();
        });
    });
    while (!marked.load(std::memory_order_relaxed))
        std::this_thread::yield();
    // 6010 - 6000 = 10 seconds, so the next mark reports the watched thread.
    fakeSeconds += 10;
    {
        QEL_StackTraceMark mark("main.cpp", 1, 0x400);
    }
    read.store(true, std::memory_order_relaxed);
    watched.join();
    // The newlines on both sides make the entry a whole line of the report, so a missing or
    // partial text would not match.
    EXPECT_NE(capture.text().find(std::string("\n") + GetParam().reported + "\n"), std::string::npos) << capture.text();
}

INSTANTIATE_TEST_SUITE_P(Marks, FirstWatchedMark,
                         ::testing::Values(FirstMark{"plain",
                                                     [](const std::function<void()>& whileMarked) {
                                                         QEL_StackTraceMark mark("first.cpp", 3, 0x400);
                                                         // Called inside the mark's scope; after it the level
                                                         // would be given up and not be listed alone.
                                                         whileMarked();
                                                     },
                                                     "first.cpp(3): "},
                                           FirstMark{"withText",
                                                     [](const std::function<void()>& whileMarked) {
                                                         QEL_StackTraceMark mark(QEL_CString("caught here"),
                                                                                 "first.cpp", 4);
                                                         whileMarked();
                                                     },
                                                     "first.cpp(4): caught here"}),
                         [](const ::testing::TestParamInfo<FirstMark>& info) { return std::string(info.param.name); });
