// The data mover's storage session pool against the stand-in daemon's
// library road: what the daemon learns of the sessions handed out and given
// back, and that nothing is handed out when the daemon cannot be told.

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/datamover/qel-dravikconnector.h"
#include "common/datamover/qel-zarnsessionmanager.h"
#include "library/communication/qel-responseexception.h"
#include "tests/common/datamover/datamover-test-support.h"

namespace dmtest {
namespace {

// Counts how often it is told.
class CountingReleaseListener : public QEL_ReleaseResourceListener {
public:
    // The counter belongs to the test and is only referenced here, so it has to outlive the
    // listener and the pool's use of it. The tests declare it before the listener and the holder
    // for that reason.
    explicit CountingReleaseListener(int32_t& count) : mCount(count) {}
    void resourceReleased() override { ++mCount; }

private:
    int32_t& mCount;
};

class ZarnSessionManagerTest : public DataMoverTest {
protected:
    void SetUp() override
    {
        DataMoverTest::SetUp();
        startStandin(standin::Settings()).library();
        mpConnector = std::make_shared<QEL_DravikConnector>(connect());
        mpConnector->start();
        mpPool = std::make_shared<QEL_ZarnSessionManager>(
            mpConnector, QEL_WString(u"backup"), QEL_WString(mConfig.c_str()), 4, false, QEL_WString(u"SIMPLE"), 0);
    }
    void TearDown() override
    {
        // The pool goes first because it reports through the connector. Tests that have already
        // shut the connector down reach the next two calls a second time, so shutdown() and join()
        // have to bear being repeated.
        mpPool.reset();
        mpConnector->shutdown();
        mpConnector->join();
        DataMoverTest::TearDown();
    }
    QEL_ServerInfo server() const
    {
        QEL_ServerInfo info = serverInfo();
        // This value comes back as id=23 in the expected state lines.
        info.setServerValue(23);
        return info;
    }
    // The state lines the daemon has handled so far.
    std::vector<std::string> states()
    {
        // The transcript is read only after this, as reports still on their way would otherwise be
        // missing from the lines.
        mpConnector->sync();
        std::vector<std::string> lines;
        for (const std::string& line : mpStandin->transcript()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (line.rfind("QEL_ZarnSessionStateMessage", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::shared_ptr<QEL_DravikConnector> mpConnector;
    std::shared_ptr<QEL_ZarnSessionManager> mpPool;
};

const std::string kInUse = "QEL_ZarnSessionStateMessage backup state=1 id=23";
const std::string kReleased = "QEL_ZarnSessionStateMessage backup state=0 id=23";

TEST_F(ZarnSessionManagerTest, TwoRequestsInSequenceReuseOneSessionAndReportEachUse)
{
    zarntest::TraceCapture trace;
    int32_t told = 0;
    for (int32_t i = 0; i < 2; ++i) {
        QEL_ZarnSessionManager::Listener listener(new CountingReleaseListener(told));
        // The holder is declared after the listener and so is destroyed before it. Its release at
        // the end of the loop body leaves the session idle for the second round.
        QEL_ZarnSessionManager::Holder holder = mpPool->getResource(server(), listener);
        ASSERT_NE(holder.get(), nullptr);
    }
    EXPECT_EQ(mpPool->countResources(), 1);
    EXPECT_NE(trace.text().find("reusing resource"), std::string::npos);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(states(), (std::vector<std::string>{kInUse, kReleased, kInUse, kReleased}));
}

TEST_F(ZarnSessionManagerTest, TwoConcurrentHoldersGetTwoSessions)
{
    // Without the barrier one thread could finish before the other asks, and the second would
    // reuse the first session, giving a count of 1.
    std::barrier bothHeld(2);
    auto hold = [&] {
        QEL_ZarnSessionManager::Holder holder = mpPool->acquire(server());
        bothHeld.arrive_and_wait();
    };
    std::thread other(hold);
    hold();
    other.join();
    EXPECT_EQ(mpPool->countResources(), 2);
    // Both sessions carry the same id, so the lines match whichever thread comes first.
    EXPECT_EQ(states(), (std::vector<std::string>{kInUse, kInUse, kReleased, kReleased}));
}

TEST_F(ZarnSessionManagerTest, AFailedStateRequestHandsNothingOut)
{
    // With the connector down before the request, the in-use report cannot be delivered.
    mpConnector->shutdown();
    mpConnector->join();
    int32_t told = 0;
    QEL_ZarnSessionManager::Listener listener(new CountingReleaseListener(told));
    EXPECT_THROW(mpPool->getResource(server(), listener), QEL_ResponseException);
    EXPECT_EQ(mpPool->countResources(), 0);
    EXPECT_EQ(told, 0);
}

TEST_F(ZarnSessionManagerTest, AReleaseTheDaemonCannotHearStillTellsTheCallersListenerOnce)
{
    int32_t told = 0;
    {
        QEL_ZarnSessionManager::Listener listener(new CountingReleaseListener(told));
        QEL_ZarnSessionManager::Holder holder = mpPool->getResource(server(), listener);
        // The connector ends while the session is still held, so the release at the closing brace
        // is the report that fails.
        mpConnector->shutdown();
        mpConnector->join();
    }
    EXPECT_EQ(told, 1);
    // The session is idle again and is handed out to the next holder.
    EXPECT_EQ(mpPool->countResources(), 1);
}

}  // namespace
}  // namespace dmtest
