// Peers that nest requests, stop sending in the middle of a frame or stop
// reading: each costs only its own connection, over real loopback sockets.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/communication/qel-message.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

using namespace commtest;

namespace {

class LatchCallback : public QEL_PortalCommunicator::ShutdownCallback {
public:
    explicit LatchCallback(Latch* pLatch) : mpLatch(pLatch) {}
    void onShutdown() override { mpLatch->countDown(); }

private:
    Latch* mpLatch;
};

// A third connection beside the fixture's two communicators: a raw socket on
// the peer's side and a started communicator on ours.
class LimitsTest : public CommunicatorTest {
protected:
    void SetUp() override
    {
        CommunicatorTest::SetUp();
        mRaw = connectLoopback(mListener);
        ASSERT_NE(mRaw.server.get(), nullptr);
        mOurs = std::make_shared<RecordingCommunicator>(mRaw.server);
        mOurs->setShutdownCallback(new LatchCallback(&mEnded));
    }
    void TearDown() override
    {
        mOurs->shutdown();
        mOurs->join();
        CommunicatorTest::TearDown();
    }
    void sendRaw(const std::string& bytes) { mRaw.client->write(bytes.data(), bytes.size(), 0); }
    // The fixture's own connection still answers.
    void expectTheOtherConnectionGoesOn()
    {
        EXPECT_NO_THROW(mClient->sync());
        EXPECT_NO_THROW(mServer->sync());
    }

    Connection mRaw;
    std::shared_ptr<RecordingCommunicator> mOurs;
    Latch mEnded{1};
};

std::string request(uint32_t handle, const std::string& inner)
{
    return messageText(QEL_Message::TYPE_REQUEST, ":uint{" + std::to_string(handle) + "}" + inner);
}

TEST_F(LimitsTest, ARequestInsideARequestEndsTheConnection)
{
    start();
    mOurs->start();
    // One level is a request like any other: it is answered.
    sendRaw(frame(request(1, messageText(QEL_Message::TYPE_SYNC))));
    QEL_MessageBlock answer(QEL_WString(u"message"));
    answer.readAtLeast(mRaw.client);
    EXPECT_NE(narrow(answer.getWholeText()).find(":type{:int{51}}"), std::string::npos);

    sendRaw(frame(request(2, request(3, messageText(QEL_Message::TYPE_SYNC)))));
    ASSERT_TRUE(mEnded.wait()) << "the connection did not end";
    const std::vector<std::string> events = mOurs->mEvents.get();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].find("connection failure"), 0u) << events[0];
    EXPECT_NE(events[0].find("a request inside a request is refused"), std::string::npos) << events[0];
    expectTheOtherConnectionGoesOn();
}

}  // namespace
