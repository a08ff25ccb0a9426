// The process connection over loopback: associations by name and by handle,
// and what becomes of a failure (answered to a request's sender, logged and
// closing for a one-way message, the shutdown callback instead of closing, a
// broken stream, an answer that cannot be sent, the peer's filter notice).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-logwriter.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

namespace {

using commtest::Events;
using commtest::Latch;
using commtest::Note;
using commtest::NoteHandler;

// An association known by a name; tells a latch when it ends.
class NamedAssociation : public QEL_VornProcessServiceAssociation {
public:
    // pEnded stays null where a test does not watch the end. The latch is borrowed, so it must
    // outlive the association.
    explicit NamedAssociation(const char16_t* name, Latch* pEnded = nullptr) : mName(name), mpEnded(pEnded) {}
    ~NamedAssociation() override
    {
        // The destructor runs once the last shared pointer is gone, so the countdown proves that
        // neither the connection nor the test still holds the association.
        if (mpEnded != nullptr) {
            mpEnded->countDown();
        }
    }
    QEL_WString getName() override { return mName; }

private:
    QEL_WString mName;
    Latch* mpEnded;
};

// Keeps the texts of every record it is given.
class RecordingWriter : public QEL_LogWriter {
public:
    // The severities below all come through here and are not kept, so a test can compare the text
    // of a record but not its level. The "log: " prefix is part of the expected strings.
    void log(const QEL_MsgString& message) override { mEvents.add("log: " + socktest::narrow(message.getText())); }
    void info(const QEL_MsgString& message) override { log(message); }
    void warning(const QEL_MsgString& message) override { log(message); }
    void error(const QEL_MsgString& message) override { log(message); }
    Events mEvents;
};

class CountingCallback : public QEL_PortalCommunicator::ShutdownCallback {
public:
    // Keeps a reference to the caller's latch, which therefore has to live until the callback can
    // no longer be called.
    explicit CountingCallback(Latch& called) : mCalled(called) {}
    void onShutdown() override { mCalled.countDown(); }

private:
    Latch& mCalled;
};

// The two message numbers the server side handles: the handler for this one throws, the handler
// for kEcho returns 7.
constexpr int32_t kFailing = 230;
constexpr int32_t kEcho = 232;

// A daemon-side connection and a plain client over one loopback connection.
class ProcessConnectionTest : public socktest::CommunicationTest {
protected:
    // Builds both ends but leaves them stopped, so that a test can add associations or set a
    // callback before start() lets messages flow.
    void SetUp() override
    {
        CommunicationTest::SetUp();
        // The filter test sends a DefaultAllowedMessageFilter to the other end, so both filter
        // classes are registered before either end is started.
        QEL_Serializable::registerClass(new QEL_PortalCommunicator::AllowedMessageFilter());
        QEL_Serializable::registerClass(
            new QEL_PortalCommunicator::DefaultAllowedMessageFilter(commtest::emptyMessage(), {}, {}, 0));
        socktest::Connection connection = socktest::connectLoopback(mListener);
        mClient = std::make_shared<QEL_PortalCommunicator>(connection.client);
        mClientLog = std::make_shared<RecordingWriter>();
        mClient->setLogWriter(mClientLog);
        mServer = std::make_shared<QEL_VornProcessConnection>(connection.server, 0);
        mServerLog = std::make_shared<RecordingWriter>();
        mServer->setLogWriter(mServerLog);
        // The note's own text goes into the exception, so a test can tell which message caused the
        // failure it sees: "first" comes back as "refused: first".
        mServer->registerMessageHandler(new NoteHandler(kFailing, [](Note& note) -> int32_t {
            throw QEL_IllegalStateException(QEL_MsgString(-1, QEL_WString(u"refused: ") + note.mText, nullptr));
        }));
        mServer->registerMessageHandler(new NoteHandler(kEcho, [](Note&) { return 7; }));
    }
    void TearDown() override
    {
        // The cast gives both list elements the same pointer type. Tests that have already closed
        // the connection pass through here as well, so shutdown() and join() have to bear being
        // called again.
        for (const std::shared_ptr<QEL_PortalCommunicator>& communicator :
             {std::static_pointer_cast<QEL_PortalCommunicator>(mServer), mClient}) {
            communicator->shutdown();
            communicator->join();
        }
    }
    void start()
    {
        mClient->start();
        mServer->start();
    }
    // A full round trip from client to server handler and back. A result of 7 shows that the
    // connection still takes requests, which the failure tests use after provoking an exception.
    int32_t echo()
    {
        Note note(kEcho, QEL_WString(u"ping"));
        return mClient->sendMessage(note, 30)->getResult();
    }

    socktest::Listener mListener;
    std::shared_ptr<QEL_PortalCommunicator> mClient;
    std::shared_ptr<RecordingWriter> mClientLog;
    std::shared_ptr<QEL_VornProcessConnection> mServer;
    std::shared_ptr<RecordingWriter> mServerLog;
};

TEST_F(ProcessConnectionTest, HandlesCountPerConnectionWhateverBecameOfEarlierOnes)
{
    auto pcBackup = std::make_shared<NamedAssociation>(u"backup");
    auto pcRestore = std::make_shared<NamedAssociation>(u"restore");
    mServer->addAssociation(pcBackup);
    mServer->addAssociation(pcRestore);
    struct Step {
        std::shared_ptr<NamedAssociation> pcSender;
        uint32_t handle;
    };
    // The handles follow the order of the requests and not the association: the second request of
    // pcBackup gets 2, not the 0 it already has.
    const std::vector<Step> steps{{pcBackup, 0}, {pcRestore, 1}, {pcBackup, 2}};
    for (const Step& step : steps) {
        EXPECT_EQ(mServer->registerRequest(step.pcSender), step.handle);
    }
    EXPECT_TRUE(mServer->unregisterRequest(1));
    // Handle 1 has just been removed and 77 was not given out; both are reported by false and not
    // by an exception.
    EXPECT_FALSE(mServer->unregisterRequest(1));
    EXPECT_FALSE(mServer->unregisterRequest(77));
    // The freed handle 1 is not used again. Counting goes on from 2 to 3, so a late answer for
    // handle 1 cannot reach a newer request.
    EXPECT_EQ(mServer->registerRequest(pcRestore), 3u);
    // An unsigned argument selects the lookup by handle, a QEL_WString the lookup by name.
    EXPECT_EQ(QEL_VornProcessServiceAssociation::from(mServer->getAssociation(2u)).get(), pcBackup.get());
    EXPECT_EQ(mServer->getAssociation(1u), nullptr);
    EXPECT_EQ(QEL_VornProcessServiceAssociation::from(mServer->getAssociation(QEL_WString(u"restore"))).get(),
              pcRestore.get());
    EXPECT_EQ(mServer->getAssociation(QEL_WString(u"archive")), nullptr);
    // The association learnt its connection.
    EXPECT_EQ(pcBackup->getConnection().get(), mServer.get());
}

TEST_F(ProcessConnectionTest, AReplacedAssociationEndsAndItsHandleYieldsNothing)
{
    Latch firstEnded(1);
    {
        // The inner block drops the test's own pointer. Without it the first association would
        // outlive its replacement and the latch would not count down.
        auto pcFirst = std::make_shared<NamedAssociation>(u"backup", &firstEnded);
        mServer->addAssociation(pcFirst);
        EXPECT_EQ(mServer->registerRequest(pcFirst), 0u);
    }
    auto pcSecond = std::make_shared<NamedAssociation>(u"backup");
    mServer->addAssociation(pcSecond);
    ASSERT_TRUE(firstEnded.wait());
    // Handle 0 was given to the first association. It does not pass to the second one, although
    // that has the same name.
    EXPECT_EQ(mServer->getAssociation(0u), nullptr);
    EXPECT_EQ(QEL_VornProcessServiceAssociation::from(mServer->getAssociation(QEL_WString(u"backup"))).get(),
              pcSecond.get());
}

TEST_F(ProcessConnectionTest, ARequestsFailureIsAnsweredAndTheConnectionStays)
{
    start();
    Note request(kFailing, QEL_WString(u"first"));
    // The exception thrown in the server's handler surfaces here in the sender, with its text
    // unchanged.
    const commtest::Failure failure = commtest::failureOf([&] { mClient->sendMessage(request, 30); });
    EXPECT_EQ(failure.message, "refused: first");
    EXPECT_EQ(echo(), 7);
}

TEST_F(ProcessConnectionTest, AOneWayFailureReachesBothLogsAndClosesTheConnection)
{
    start();
    Note notice(kFailing, QEL_WString(u"one-way"));
    mClient->postMessage(notice);
    // Returns after the server's service has ended, which shows that the connection closed. The
    // log records are waited for separately, since they may arrive on other threads.
    mServer->join();
    ASSERT_TRUE(mClientLog->mEvents.waitForCount(1));
    EXPECT_EQ(mClientLog->mEvents.get()[0], "log: refused: one-way");
    ASSERT_TRUE(mServerLog->mEvents.waitForCount(1));
    // The local record carries the call stack after the text.
    EXPECT_EQ(mServerLog->mEvents.get()[0].rfind("log: refused: one-way\n", 0), 0u);
}

TEST_F(ProcessConnectionTest, AOneWayFailureGoesToTheShutdownCallbackInsteadOfClosing)
{
    Latch called(1);
    // Set before start(), so that the callback is in place when the failing message arrives.
    mServer->setShutdownCallback(new CountingCallback(called));
    start();
    Note notice(kFailing, QEL_WString(u"one-way"));
    mClient->postMessage(notice);
    ASSERT_TRUE(called.wait());
    // The same connection still answers, so the failure ended in the callback alone.
    EXPECT_EQ(echo(), 7);
}

TEST_F(ProcessConnectionTest, ABrokenStreamClosesTheConnection)
{
    start();
    mClient->shutdown();
    // Returns once the connection's service has ended.
    mServer->join();
    EXPECT_FALSE(mServer->isInState(QEL_Service::RUNNING));
}

TEST_F(ProcessConnectionTest, AFailedAnswerStopsAllSendingWithAbortOperation)
{
    start();
    // Called directly, which brings about the state after a failed answer without having to break
    // the connection at the right moment.
    mServer->onResponseFailure();
    Note note(kEcho, QEL_WString(u"late"));
    // Stays empty if postMessage() does not throw, so the comparison below fails in that case too.
    std::string refusal;
    try {
        mServer->postMessage(note);
    } catch (const QEL_Exception& exception) {
        refusal = socktest::messageOf(exception);
    }
    EXPECT_EQ(refusal, "The operation is aborted.");
}

TEST_F(ProcessConnectionTest, ThePeersFilterNoticeDropsEveryAssociation)
{
    // One count for each of the two associations. The block below gives up the test's own
    // pointers, leaving the connection to decide when they end.
    Latch ended(2);
    {
        auto pcBackup = std::make_shared<NamedAssociation>(u"backup", &ended);
        auto pcRestore = std::make_shared<NamedAssociation>(u"restore", &ended);
        mServer->addAssociation(pcBackup);
        mServer->addAssociation(pcRestore);
        // Gives "backup" handle 0, so that both ways of lookup can be checked once the
        // associations are gone.
        mServer->registerRequest(pcBackup);
    }
    start();
    // The filter is applied at the client, but its effect is expected at the server; hence the
    // wait on the latch before the lookups.
    mClient->applyMessageFilter(new QEL_PortalCommunicator::DefaultAllowedMessageFilter(
                                    QEL_MsgString(9319, "ABORT_OPERATION"), {}, {},
                                    QEL_PortalCommunicator::DefaultAllowedMessageFilter::ERRORS),
                                false);
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(mServer->getAssociation(QEL_WString(u"backup")), nullptr);
    EXPECT_EQ(mServer->getAssociation(0u), nullptr);
}

}  // namespace
