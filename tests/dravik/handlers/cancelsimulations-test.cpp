// A new backup or restore stops the simulations of its SID that other
// planners run, and nothing else.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/numbered/stopmessage.h"
#include "common/profiles/qel-fakemode.h"
#include "dravik/handlers/qel-trevleinitmessagehandler.h"
#include "dravik/planner/para.h"
#include "tests/dravik/handlers/handlers-test-support.h"

namespace {

class StopCounter : public Para::Client {
public:
    void postMessage(QEL_MessageBlock& message) override
    {
        // The cast also matches classes derived from StopMessage; other messages leave the count
        // unchanged.
        if (dynamic_cast<StopMessage*>(&message) != nullptr) {
            ++stops;
        }
    }
    void postSerializable(QEL_Serializable*) override {}
    uint32_t getPeerUid() const override { return 0; }
    int32_t stops = 0;
};

// Keeps the client beside its planner so that a test can read the count after the call.
struct Planned {
    std::shared_ptr<StopCounter> pcClient;
    QEL_CountedPointer<Para> pcPlanner;
};

Planned plan(const char16_t* sid, bool simulating)
{
    Planned planned{std::make_shared<StopCounter>(), QEL_CountedPointer<Para>()};
    // The planner shares the client returned to the test, so a stop sent to it shows up in stops.
    planned.pcPlanner = new Para(planned.pcClient, QEL_WString(u"/p"));
    planned.pcPlanner->set_sid(QEL_WString(sid));
    planned.pcPlanner->set_bi_function("backup");
    QEL_FakeMode fake;
    fake.setEnabled(simulating);
    planned.pcPlanner->setFakeMode(fake);
    return planned;
}

class CancelSimulations : public socktest::CommunicationTest {};

TEST_F(CancelSimulations, StopsOnlyOtherSimulationsOfTheSameSid)
{
    // All five planners must exist before the call, which receives only the current one and the
    // SID and has to find the others itself.
    const Planned current = plan(u"C11", true);
    const Planned sameSidSimulating = plan(u"C11", true);
    const Planned otherSidSimulating = plan(u"C12", true);
    const Planned sameSidReal = plan(u"C11", false);
    const Planned lowerCaseSid = plan(u"c11", true);
    QEL_TrevleInitMessageHandler::cancelSimulations(current.pcPlanner, QEL_WString(u"C11"));
    // This planner matches the SID and simulates too, so it is spared only because it is the one
    // passed in.
    EXPECT_EQ(current.pcClient->stops, 0);
    EXPECT_EQ(sameSidSimulating.pcClient->stops, 1);
    EXPECT_EQ(otherSidSimulating.pcClient->stops, 0);
    EXPECT_EQ(sameSidReal.pcClient->stops, 0);
    // The SID comparison is case-sensitive: c11 is not C11.
    EXPECT_EQ(lowerCaseSid.pcClient->stops, 0);
}

}  // namespace
