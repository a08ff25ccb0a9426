// The frames a handler posts under a hold: how many writes they take, and
// that the peer gets the same bytes in the same order as without the hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

using namespace commtest;

namespace {

constexpr int32_t kTrigger = 230;
constexpr int32_t kSent = 231;

// What a script posts, in order, and the writes seen at points it marks.
struct Posts {
    std::vector<std::string> texts;
    std::vector<int32_t> marks;
};

// The handler's work on the service thread: it posts through the server
// and notes what it posted.
using Script = std::function<void(const std::shared_ptr<QEL_PortalCommunicator>&, CountingSocket&, Posts&)>;

void post(const std::shared_ptr<QEL_PortalCommunicator>& server, Posts& posts, const std::string& text)
{
    Note note(kSent, QEL_WString(text.c_str()));
    server->postMessage(note);
    posts.texts.push_back(text);
}

struct HoldCase {
    const char* name;
    Script script;
    int32_t writes;              // writes of the whole round
    std::vector<int32_t> marks;  // writes at the script's marks
    bool handlerFails = false;
};

void PrintTo(const HoldCase& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<HoldCase> holdCases()
{
    return {
        {"ARecordPerFileAndTheNextMessageLeaveInOneWrite",
         [](const auto& server, CountingSocket&, Posts& posts) {
             QEL_PortalCommunicator::SendHold hold(server);
             for (int32_t i = 0; i < 32; ++i) {
                 post(server, posts, "#SAVED BID /data/file" + std::to_string(i));
             }
             post(server, posts, "the next stream");
             hold.release();
         },
         1,
         {}},
        {"NothingLeavesBeforeTheOutermostHoldEnds",
         [](const auto& server, CountingSocket& socket, Posts& posts) {
             QEL_PortalCommunicator::SendHold outer(server);
             post(server, posts, "a");
             {
                 QEL_PortalCommunicator::SendHold inner(server);
                 post(server, posts, "b");
             }
             posts.marks.push_back(socket.writes());
             post(server, posts, "c");
             outer.release();
             posts.marks.push_back(socket.writes());
         },
         1,
         {0, 1}},
        {"AFailingHandlerStillSendsWhatItHeld",
         [](const auto& server, CountingSocket&, Posts& posts) {
             QEL_PortalCommunicator::SendHold hold(server);
             post(server, posts, "a");
             post(server, posts, "b");
             throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", "test", 1));
         },
         1,
         {},
         true},
        {"HeldFramesPastTheLimitLeaveBeforeTheEnd",
         [](const auto& server, CountingSocket& socket, Posts& posts) {
             // Each frame is some 40 KB: the second passes the limit.
             QEL_PortalCommunicator::SendHold hold(server);
             post(server, posts, std::string(20000, 'x'));
             posts.marks.push_back(socket.writes());
             post(server, posts, std::string(20000, 'y'));
             posts.marks.push_back(socket.writes());
             post(server, posts, std::string(20000, 'z'));
             hold.release();
         },
         2,
         {0, 1}},
        {"AnotherThreadsFrameLeavesAfterWhatWasHeldBeforeIt",
         [](const auto& server, CountingSocket&, Posts& posts) {
             QEL_PortalCommunicator::SendHold hold(server);
             post(server, posts, "held before");
             std::thread other([&] { post(server, posts, "from another thread"); });
             other.join();
             post(server, posts, "held after");
             hold.release();
         },
         3,
         {}},
    };
}

class SendHoldTest : public CommunicatorTest, public ::testing::WithParamInterface<HoldCase> {
protected:
    void SetUp() override
    {
        CommunicatorTest::SetUp();
        mpSocket = &static_cast<CountingSocket&>(*mConnection.server);
        mClient->registerMessageHandler(new NoteHandler(kSent, [this](Note& note) {
            mReceived.add(narrow(note.mText));
            return 0;
        }));
    }

    // Runs the script as the handler of a trigger the client posts; the
    // posts and marks it made once the peer has received every text.
    Posts runOnServiceThread(const Script& script, bool handlerFails)
    {
        Posts posts;
        Latch done(1);
        std::weak_ptr<RecordingCommunicator> weakServer = mServer;
        mServer->registerMessageHandler(new NoteHandler(kTrigger, [&, weakServer](Note&) {
            const std::shared_ptr<RecordingCommunicator> server = weakServer.lock();
            mpSocket->reset();
            struct Done {
                Latch& latch;
                ~Done() { latch.countDown(); }
            } signal{done};
            script(server, *mpSocket, posts);
            return 0;
        }));
        start();
        Note trigger(kTrigger);
        mClient->postMessage(trigger);
        EXPECT_TRUE(done.wait());
        EXPECT_TRUE(mReceived.waitForCount(posts.texts.size()));
        if (handlerFails) {
            EXPECT_TRUE(mServer->mEvents.waitForCount(1));
        }
        return posts;
    }

    CountingSocket* mpSocket = nullptr;  // owned by the server's portal pointer
    Events mReceived;
};

// Each frame as a post without a hold writes it.
std::string framedAlone(const std::vector<std::string>& texts)
{
    std::string bytes;
    for (const std::string& text : texts) {
        QEL_CountedPointer<QEL_Portal> memory = memoryPortal();
        Note note(kSent, QEL_WString(text.c_str()));
        note.write(memory, 0);
        bytes += memoryOf(memory).mOutput;
    }
    return bytes;
}

TEST_P(SendHoldTest, WritesFewerTimesWithTheSameBytesInTheSameOrder)
{
    const HoldCase& row = GetParam();
    const Posts posts = runOnServiceThread(row.script, row.handlerFails);
    EXPECT_EQ(mReceived.get(), posts.texts);
    EXPECT_EQ(mpSocket->writes(), row.writes);
    EXPECT_EQ(posts.marks, row.marks);
    EXPECT_TRUE(mpSocket->bytes() == framedAlone(posts.texts)) << "the byte stream differs from posts one by one";
}

INSTANTIATE_TEST_SUITE_P(Holds, SendHoldTest, ::testing::ValuesIn(holdCases()),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST_F(CommunicatorTest, AHoldMadeOffTheServiceThreadHoldsNothing)
{
    // Posts of other threads never wait for a hold: the peer has each one
    // while the hold still lives.
    Events received;
    mClient->registerMessageHandler(new NoteHandler(kSent, [&](Note& note) {
        received.add(narrow(note.mText));
        return 0;
    }));
    start();
    QEL_PortalCommunicator::SendHold hold(mServer);
    Note note(kSent, QEL_WString(u"at once"));
    mServer->postMessage(note);
    EXPECT_TRUE(received.waitForCount(1));
    EXPECT_EQ(static_cast<CountingSocket&>(*mConnection.server).writes(), 1);
}

}  // namespace
