// The performance agent over a connector that records what it is asked to
// send: the passes (messages, synchronisation, sleep steps), the time-out
// setting, the final message of a session that ends, and a broken connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/datamover/qel-dravikconnector.h"
#include "common/datamover/qel-perfmonagent.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "tests/common/datamover/recording-connector.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using dmtest::RecordingConnector;

// Records the length of every sleep instead of sleeping.
class SteppingAgent : public QEL_PerfMonAgent {
public:
    using QEL_PerfMonAgent::QEL_PerfMonAgent;
    // Returns a copy made under the lock, so the caller can compare it without holding anything.
    std::vector<uint32_t> sleeps()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSleeps;
    }

protected:
    // Returns at once, so a pass takes no real time and the requested length can be checked
    // exactly.
    void sleep(uint32_t milliseconds) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        mSleeps.push_back(milliseconds);
    }

private:
    std::mutex mLock;
    std::vector<uint32_t> mSleeps;
};

QEL_CountedPointer<QEL_SessionManager> newSession()
{
    return QEL_CountedPointer<QEL_SessionManager>(new QEL_SessionManager(QEL_FakeMode()));
}

class PerfMonAgentTest : public zarntest::ZarnTest {
protected:
    // Counts how often a message number was logged, so a test can tell one report from a repeated
    // one.
    size_t count(int32_t number) const
    {
        const std::vector<int32_t> numbers = mpLog->numbers();
        return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    // Made anew with each test's fixture, so records and a broken connection do not carry over.
    std::shared_ptr<RecordingConnector> mpConnector = std::make_shared<RecordingConnector>();
};

struct PassCase {
    const char* name;
    int32_t sessions;
    int32_t messages;
    int32_t syncs;
    // Sleep length in units of the agent's time-out: sessions plus one, at most 5.
    uint32_t steps;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that already derives from the test class;
// TestWithParam would bring in that base a second time.
class AgentPass : public PerfMonAgentTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(AgentPass, SendsEachSessionSyncsOnceAndSleepsOneStepMorePerSessionUpToFive)
{
    const PassCase& c = GetParam();
    auto agent = std::make_shared<SteppingAgent>(mpConnector, 1000);
    std::vector<QEL_CountedPointer<QEL_SessionManager>> sessions;
    for (int32_t i = 0; i < c.sessions; ++i) {
        sessions.push_back(newSession());
        agent->addSessionManager(sessions.back());
    }
    // Called directly on the test's thread, run makes one pass and returns, so there is exactly
    // one sleep to compare. With three sessions that is three messages, one synchronisation and 4
    // x 1000 = 4000 milliseconds.
    EXPECT_TRUE(agent->run());
    EXPECT_EQ(mpConnector->sent(), std::vector<std::string>(static_cast<size_t>(c.messages), "QEL_PerformanceMessage"));
    EXPECT_EQ(mpConnector->syncs(), c.syncs);
    EXPECT_EQ(agent->sleeps(), std::vector<uint32_t>{c.steps * 1000});
}

// Without a session there is nothing to synchronise, yet the agent still sleeps one step. Four
// sessions reach the cap of 5 steps and six stay at it.
INSTANTIATE_TEST_SUITE_P(Table, AgentPass,
                         ::testing::Values(PassCase{"NoSession", 0, 0, 0, 1}, PassCase{"OneSession", 1, 1, 1, 2},
                                           PassCase{"ThreeSessions", 3, 3, 1, 4}, PassCase{"FourSessions", 4, 4, 1, 5},
                                           PassCase{"SixSessions", 6, 6, 1, 5}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    const char* value;
    int32_t milliseconds;
};

void PrintTo(const TimeoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgentTimeout : public PerfMonAgentTest, public ::testing::WithParamInterface<TimeoutCase> {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left behind would change the
        // time-out of agents in later tests.
        QEL_System::setenv(QEL_CString("VORN_PERF_TIMEOUT"), QEL_CString(""));
        PerfMonAgentTest::TearDown();
    }
};

TEST_P(AgentTimeout, ReadsSecondsFromTheEnvironment)
{
    const TimeoutCase& c = GetParam();
    // Set before the agent is built, so that the value is in place whenever the agent reads it.
    QEL_System::setenv(QEL_CString("VORN_PERF_TIMEOUT"), QEL_CString(c.value));
    auto agent = std::make_shared<SteppingAgent>(mpConnector, 1000);
    EXPECT_EQ(agent->getTimeout(), c.milliseconds);
    agent->run();
    // With no session added the pass sleeps a single step, so its length is the time-out itself.
    // The 1000 given to the constructor is what remains when the variable has no usable value,
    // while "3s" counts as 3 seconds.
    EXPECT_EQ(agent->sleeps(), std::vector<uint32_t>{static_cast<uint32_t>(c.milliseconds)});
}

// A value that is not above 0 would loop without sleeping or wrap into a
// sleep of weeks; it counts as a value that is no number.
INSTANTIATE_TEST_SUITE_P(Table, AgentTimeout,
                         ::testing::Values(TimeoutCase{"Empty", "", 1000}, TimeoutCase{"TwoAndAHalf", "2.5", 2500},
                                           TimeoutCase{"Quarter", "0.25", 250},
                                           TimeoutCase{"LeadingNumber", "3s", 3000},
                                           TimeoutCase{"NotANumber", "x", 1000}, TimeoutCase{"Zero", "0", 1000},
                                           TimeoutCase{"Negative", "-4", 1000}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PerfMonAgentTest, ASessionThatEndsBetweenPassesGetsItsFinalMessage)
{
    auto agent = std::make_shared<SteppingAgent>(mpConnector, 1000);
    // The monitor is the link to the session manager's events: its start event adds the session to
    // the agent, its done event takes it off.
    QEL_OnlyPointer<QEL_SessionManager::EventHandler> monitor = agent->createSessionMonitor();
    QEL_CountedPointer<QEL_SessionManager> session = newSession();
    monitor->onSessionStart(*session);
    agent->run();
    ASSERT_EQ(mpConnector->sent().size(), 1u);
    // The final message is sent inside this call, not by the next pass. The following run finds no
    // session, so the count stays at 2 and the sleep falls from two steps to one.
    monitor->onSessionDone(*session, {}, {});
    EXPECT_EQ(mpConnector->sent().size(), 2u);
    EXPECT_EQ(agent->countSessions(), 0u);
    agent->run();
    EXPECT_EQ(mpConnector->sent().size(), 2u);
    EXPECT_EQ(agent->sleeps(), (std::vector<uint32_t>{2000, 1000}));
}

TEST_F(PerfMonAgentTest, ASessionNeverAddedStillSendsOneMessageWhenItEnds)
{
    auto agent = std::make_shared<SteppingAgent>(mpConnector, 1000);
    // Removal does not check whether the session was ever added, so a session too short to be seen
    // by a pass still leaves one report.
    agent->removeSessionManager(newSession());
    EXPECT_EQ(mpConnector->sent(), std::vector<std::string>{"QEL_PerformanceMessage"});
}

TEST_F(PerfMonAgentTest, MonitorWithoutItsAgentRaisesExceptOnHandlerError)
{
    QEL_OnlyPointer<QEL_SessionManager::EventHandler> monitor;
    {
        // This block holds the one shared pointer to the agent. The monitor does not keep the
        // agent alive, so after the brace its start and done events have nothing to work on.
        auto agent = std::make_shared<SteppingAgent>(mpConnector, 1000);
        monitor = agent->createSessionMonitor();
    }
    QEL_CountedPointer<QEL_SessionManager> session = newSession();
    std::unique_ptr<QEL_NullPointerException> start =
        zarntest::thrown<QEL_NullPointerException>([&] { monitor->onSessionStart(*session); });
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->getMessage().getNumber(), 9203);
    EXPECT_NE(zarntest::thrown<QEL_NullPointerException>([&] { monitor->onSessionDone(*session, {}, {}); }), nullptr);
    QEL_Exception failure(0);
    // The error event must stay quiet even without an agent, since it is itself the answer to a
    // handler that failed.
    EXPECT_NO_THROW(monitor->onHandlerError(failure, *session));
}

// Blocks the agent's first sleep until the test lets it go, so the test
// breaks the connection between two passes without waiting on time.
class GatedAgent : public QEL_PerfMonAgent {
public:
    using QEL_PerfMonAgent::QEL_PerfMonAgent;
    void waitUntilAsleep()
    {
        std::unique_lock<std::mutex> lock(mLock);
        // The predicate makes the order irrelevant: if the agent fell asleep before this call, the
        // flag is already set and the wait ends at once.
        mChanged.wait(lock, [this] { return mAsleep; });
    }
    void wake()
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Never reset, so sleeps after the first return immediately and the agent's thread cannot
        // hang in a later pass.
        mWoken = true;
        mChanged.notify_all();
    }

protected:
    void sleep(uint32_t /*milliseconds*/) override
    {
        std::unique_lock<std::mutex> lock(mLock);
        mAsleep = true;
        mChanged.notify_all();
        // Waiting releases the lock, which is what lets waitUntilAsleep see the flag and wake set
        // its own.
        mChanged.wait(lock, [this] { return mWoken; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mAsleep = false;
    bool mWoken = false;
};

TEST_F(PerfMonAgentTest, ABrokenConnectionEndsTheAgentOnceWhileFinalMessagesAreStillTried)
{
    auto agent = std::make_shared<GatedAgent>(mpConnector, 1000);
    QEL_OnlyPointer<QEL_SessionManager::EventHandler> monitor = agent->createSessionMonitor();
    QEL_CountedPointer<QEL_SessionManager> session = newSession();
    monitor->onSessionStart(*session);
    agent->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    // Once the agent sleeps, its first pass is complete, so one message is certain and the break
    // falls between two passes.
    agent->waitUntilAsleep();
    ASSERT_EQ(mpConnector->sent().size(), 1u);
    mpConnector->breakConnection();
    agent->wake();
    agent->waitForState(QEL_Service::STOPPED);
    // The attempts are read after the agent's thread has ended, so the one further attempt below
    // can only come from the monitor.
    agent->join();
    EXPECT_EQ(count(1223), 1u);
    const int32_t attempts = mpConnector->attempts();
    // The session's end still tries its report; the failure reaches the
    // session manager, which tells the monitor, which takes it off quietly.
    EXPECT_THROW(monitor->onSessionDone(*session, {}, {}), QEL_MessageStreamException);
    EXPECT_EQ(mpConnector->attempts(), attempts + 1);
    QEL_Exception failure(0);
    EXPECT_NO_THROW(monitor->onHandlerError(failure, *session));
    // The warning is still logged once: neither the failed final message nor the error event adds
    // another.
    EXPECT_EQ(count(1223), 1u);
}

}  // namespace
