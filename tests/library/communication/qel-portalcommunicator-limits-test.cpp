// Peers that nest requests, stop sending in the middle of a frame or stop
// reading: each costs only its own connection, over real loopback sockets.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/communication/qel-message.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

using namespace commtest;

namespace {

// Sets the two time limits for one test and puts the defaults back.
class TimeLimits {
public:
    TimeLimits(int32_t readSeconds, int32_t writeSeconds)
    {
        QEL_MessageBlock::setFrameReadTimeLimit(readSeconds);
        QEL_PortalCommunicator::setWriteTimeLimit(writeSeconds);
    }
    ~TimeLimits()
    {
        QEL_MessageBlock::setFrameReadTimeLimit(QEL_MessageBlock::DEFAULT_FRAME_READ_TIME_LIMIT);
        QEL_PortalCommunicator::setWriteTimeLimit(QEL_PortalCommunicator::DEFAULT_WRITE_TIME_LIMIT);
    }
    TimeLimits(const TimeLimits&) = delete;
    TimeLimits& operator=(const TimeLimits&) = delete;
};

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

TEST_F(LimitsTest, APeerThatStopsSendingInTheMiddleOfAFrameLosesItsConnection)
{
    const TimeLimits limits(1, QEL_PortalCommunicator::DEFAULT_WRITE_TIME_LIMIT);
    start();
    mOurs->start();
    sendRaw(utf16(":length{200}:message{:version{"));
    ASSERT_TRUE(mEnded.wait()) << "the connection did not end";
    const std::vector<std::string> events = mOurs->mEvents.get();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].find("connection failure"), 0u) << events[0];
    // The fixture's connection was idle all the while, longer than the limit:
    // an idle connection has no limit.
    expectTheOtherConnectionGoesOn();
}

// A peer that sends a request and never reads again: the answer, far larger
// than the socket buffers, cannot leave.
TEST_F(LimitsTest, APeerThatNeverReadsLosesItsConnection)
{
    const TimeLimits limits(QEL_MessageBlock::DEFAULT_FRAME_READ_TIME_LIMIT, 1);
    Latch handled(1);
    const std::u16string large(8 * 1024 * 1024, u'x');
    mOurs->registerSerializableHandler(
        QEL_WString(u"TestAccount"), new FunctionHandler([&](QEL_OnlyPointer<QEL_Serializable>) {
            handled.countDown();
            return QEL_OnlyPointer<QEL_Serializable>(new sertest::AdminAccount(large.c_str(), u"pw", 1));
        }));
    start();
    mOurs->start();
    sertest::Account account(u"user", u"pw", 7);
    QEL_SerializableProxyMessage proxy(&account);
    QEL_PortalCommunicator::ClientSendMessageHelper message(1);
    message.prepare(proxy);
    message.write(mRaw.client, 0);
    message.clearInner();

    ASSERT_TRUE(handled.wait());
    expectTheOtherConnectionGoesOn();
    ASSERT_TRUE(mEnded.wait()) << "the connection did not end";
    EXPECT_FALSE(mOurs->isInState(QEL_Service::RUNNING));
}

// While another thread's frame waits for a peer that does not read yet, the
// service thread answers requests without waiting behind that frame: it goes
// on reading, so a peer doing the same cannot deadlock with it.
TEST_F(LimitsTest, TheServiceThreadNeverWaitsBehindAnotherSendersFrame)
{
    Latch handled(2);
    mOurs->registerMessageHandler(new NoteHandler(230, [&](Note&) {
        handled.countDown();
        return 0;
    }));
    start();
    mOurs->start();
    std::thread sender([this] {
        Note large(231, QEL_WString(std::u16string(8 * 1024 * 1024, u'x').c_str()));
        try {
            mOurs->postMessage(large);
        } catch (...) {
            // Cut off when the test ends the connection.
        }
    });
    // The large frame has begun: the sender holds the portal.
    char first[2];
    mRaw.client->read(first, 2, 0);
    Note note(230, QEL_WString(u"n"));
    note.write();
    const std::string inner = narrow(note.getBlockText());
    sendRaw(frame(request(1, inner)) + frame(request(2, inner)));
    EXPECT_TRUE(handled.wait()) << "the service thread waited behind the large frame";
    mOurs->shutdown();
    sender.join();
}

}  // namespace
