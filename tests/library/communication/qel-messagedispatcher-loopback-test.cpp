// Two ends of a loopback connection exchanging objects and messages through
// dispatchers, and a receiver facing broken frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/communication/qel-messagedispatcher.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-responsemessage.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/communication/qel-serializableproxyhandler.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/socket-test-support.h"
#include "tests/library/thread/trace-test-support.h"

using namespace socktest;

namespace {

// Keeps every object it gets, by class name; answers a TestAccount with an
// admin account of the same user.
class Collecting : public QEL_SerializableHandler {
public:
    explicit Collecting(std::vector<std::string>* pLog) : mpLog(pLog) {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        // The class name goes in first, so an account leaves two entries and another object one.
        mpLog->push_back(narrow(message->getClassName()));
        // The cast also succeeds for an admin account, which derives from Account: its fields are
        // logged as well, as bert/pw/3 in the first test below.
        if (auto* pAccount = dynamic_cast<sertest::Account*>(message.get())) {
            mpLog->push_back(narrow(pAccount->mUser) + "/" + narrow(pAccount->mPassword) + "/" +
                             std::to_string(pAccount->mPort));
            // The exact name is asked for here, so an admin account gets no answer. A TestAccount
            // with port 20 is answered by an admin account with port 21; the raised port tells the
            // answer from the request.
            if (message->getClassName() == u"TestAccount") {
                return QEL_OnlyPointer<QEL_Serializable>(
                    new sertest::AdminAccount(pAccount->mUser.data(), pAccount->mPassword.data(), pAccount->mPort + 1));
            }
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }

private:
    std::vector<std::string>* mpLog;
};

// A numbered message of type 230: a text, then a base64 block.
class Report : public QEL_Message {
public:
    Report() { getHeader().setType(230); }
    using QEL_MessageBlock::write;
    // Writes the fields in the order read() takes them. The using declaration above keeps the
    // inherited write(portal, timeout) callable, which this override would otherwise hide; the
    // tests send reports through that one.
    void write() override
    {
        openSection();
        QEL_Message::write();
        putText(mText);
        putBase64(mBytes.data(), mBytes.size());
        // Two sections are still open after the block; read() passes their ends with its two
        // step() calls, so the two counts must stay equal.
        applyWriteManipulator(end);
        applyWriteManipulator(end);
    }
    void read() override
    {
        QEL_Message::read();
        mText = getText();
        char buffer[64];
        // getBase64() returns the number of bytes decoded, and assign() takes just that many, so
        // bytes such as 0x00 or 0xff survive. The buffer bounds a block at 64 bytes; the longest
        // one sent here has 14.
        mBytes.assign(buffer, getBase64(buffer, sizeof buffer));
        step();
        step();
    }
    QEL_WString mText;
    std::string mBytes;
};

class ReportHandler : public QEL_MessageHandler {
public:
    explicit ReportHandler(std::vector<std::string>* pLog) : QEL_MessageHandler(230), mpLog(pLog) {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        Report report;
        // A broken report throws in readNested(), before anything is logged, which is why the bad
        // frames below leave no entry in mLog.
        block.readNested(report);
        mpLog->push_back("report " + narrow(report.mText) + " " + report.mBytes);
        // receive() hands this result back, so a test can tell a report (230) from an object taken
        // by the proxy handler (0).
        return 230;
    }

private:
    std::vector<std::string>* mpLog;
};

// One end: a dispatcher with the proxy handler and the handlers above, the
// answers of a request going out through a stand-in communicator.
struct End {
    explicit End(const QEL_CountedPointer<QEL_Portal>& portal)
        : mPortal(portal),
          mCommunicator(std::make_shared<TestCommunicator>(portal))
    {
        // The proxy handler is registered with the dispatcher and then gets a handler of its own
        // by class name, so the pointer is still needed after registerHandler().
        auto* pProxy = new QEL_SerializableProxyHandler(mCommunicator.get());
        mDispatcher.registerHandler(pProxy);
        // Registered for the base class: accounts, admin accounts and status checks all end up in
        // Collecting, since the lookup falls back to base classes.
        pProxy->registerHandler(QEL_WString(u"QEL_Serializable"), new Collecting(&mLog));
        mDispatcher.registerHandler(new ReportHandler(&mLog));
    }

    void post(QEL_Serializable* pObject)
    {
        QEL_SerializableProxyMessage message(pObject);
        message.write(mPortal, 0);
    }

    int32_t receive() { return mDispatcher.receive(mPortal); }

    QEL_CountedPointer<QEL_Portal> mPortal;
    std::shared_ptr<TestCommunicator> mCommunicator;
    // Declared after mCommunicator and so destroyed before it: the proxy handler was given the
    // communicator as a raw pointer.
    QEL_MessageDispatcher mDispatcher;
    std::vector<std::string> mLog;
};

// Both ends live in the test's own thread. What one end sends waits in the socket until the other
// calls receive(), so a test must send first; a receive() with nothing sent would wait for bytes
// that no one else sends.
class LoopbackTest : public CommunicationTest {
protected:
    void SetUp() override
    {
        CommunicationTest::SetUp();
        mConnection = connectLoopback(mListener);
        ASSERT_NE(mConnection.server.get(), nullptr);
        mClient = std::make_unique<End>(mConnection.client);
        mServer = std::make_unique<End>(mConnection.server);
    }

    // Bytes as a peer might send them, past every check of our own writer.
    void sendRaw(const std::string& bytes) { mConnection.client->write(bytes.data(), bytes.size(), 0); }

    Listener mListener;
    Connection mConnection;
    std::unique_ptr<End> mClient;
    std::unique_ptr<End> mServer;
};

TEST_F(LoopbackTest, ObjectsGoBothWaysToTheHandlersOfTheirClasses)
{
    sertest::Account account(u"anna", u"s3cret", 10);
    sertest::Empty status;
    Report report;
    report.mText = QEL_WString(u"files");
    report.mBytes = "\x01\x02\xff";
    mClient->post(&account);
    mClient->post(&status);
    report.write(mConnection.client, 0);

    // The frames are taken in the order of sending: two objects, then the report. The status check
    // carries no account, so it adds its class name alone.
    EXPECT_EQ(mServer->receive(), 0);
    EXPECT_EQ(mServer->receive(), 0);
    EXPECT_EQ(mServer->receive(), 230);
    EXPECT_EQ(mServer->mLog, (std::vector<std::string>{"TestAccount", "anna/s3cret/10", "QEL_StatusCheckMessage",
                                                       "report files \x01\x02\xff"}));

    sertest::AdminAccount admin(u"bert", u"pw", 3);
    mServer->post(&admin);
    EXPECT_EQ(mClient->receive(), 0);
    EXPECT_EQ(mClient->mLog, (std::vector<std::string>{"TestAdminAccount", "bert/pw/3"}));
}

TEST_F(LoopbackTest, ARequestsAnswerObjectComesBackOnItsChannel)
{
    sertest::Account account(u"carl", u"pw", 20);
    mClient->post(&account);
    // The server's stand-in hands the proxy handler the request's channel.
    mServer->mCommunicator->mChannel = new QEL_ReturnChannel(77, mServer->mCommunicator);
    EXPECT_EQ(mServer->receive(), 0);

    // Read without a dispatcher, since the handle in the response is to be checked: it is the 77
    // given to the channel, by which a requester finds the request an answer belongs to.
    QEL_ResponseMessage response;
    response.readAtLeast(mConnection.client);
    EXPECT_EQ(response.getHandle(), 77u);
    std::unique_ptr<QEL_Serializable> answer(response.getSerializable());
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_EQ(answer->getClassName(), QEL_WString(u"TestAdminAccount"));
    EXPECT_EQ(static_cast<sertest::Account&>(*answer).mPort, 21);
}

struct BadFrame {
    const char* name;
    std::string bytes;
    const char* error;  // part of the receiver's error text
};

void PrintTo(const BadFrame& c, std::ostream* os)
{
    *os << c.name;
}

// The frame is whole, so the connection stays in step: the receiver reports
// the error and takes the next frame as usual.
class LoopbackBadItem : public LoopbackTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(LoopbackBadItem, IsReportedAndTheNextFrameIsRead)
{
    // Both frames are on their way before the first receive(), so a reader that took too much or
    // too little of the bad one would spoil the good one.
    sendRaw(GetParam().bytes);
    sertest::Account account(u"next", u"pw", 1);
    mClient->post(&account);
    try {
        mServer->receive();
        FAIL() << "no error";
    } catch (const QEL_Exception& exception) {
        EXPECT_NE(messageOf(exception).find(GetParam().error), std::string::npos) << messageOf(exception);
    }
    EXPECT_EQ(mServer->receive(), 0);
    EXPECT_EQ(mServer->mLog, (std::vector<std::string>{"TestAccount", "next/pw/1"}));
}

// Each frame states its true length; what is wrong lies inside. In InjectedEndSequence the text
// ends at the first end sequence and the block is empty, so after one closing brace read() meets
// :tend{} where its second step() expects an end. 999 has no handler, hence the other error
// number.
INSTANTIATE_TEST_SUITE_P(
    Frames, LoopbackBadItem,
    ::testing::Values(BadFrame{"BadBase64", frame(messageText(230, ":text{a}:tend{}:base64{YW*j\n}")), "VQM9206E"},
                      BadFrame{"InjectedEndSequence",
                               frame(messageText(230, ":text{a}:tend{}:base64{}}:tend{}:base64{}")), "VQM9206E"},
                      BadFrame{"TextCutShort",
                               frame(":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{230}}"
                                     ":subtype{:int{0}}}:pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}"
                                     ":body{:version{:int{1}}:text{abc"),
                               "VQM9206E"},
                      BadFrame{"HeaderCutShort", frame(":message{:version{:int{1}}:header{"), "VQM9206E"},
                      BadFrame{"UnknownType", frame(messageText(999)), "VQM9209E"}),
    [](const ::testing::TestParamInfo<BadFrame>& info) { return info.param.name; });

// What follows such a frame cannot be found in the byte stream: the receiver
// reports it, closes the connection and goes on serving new ones.
class LoopbackBrokenStream : public LoopbackTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(LoopbackBrokenStream, ClosesTheConnectionAndTheReceiverGoesOn)
{
    // Oversized announces 5000 against this limit and sends just 100 bytes after it, so the
    // refusal has to come from the announced length, before the body is read.
    FrameLimit limit(4096);
    sendRaw(GetParam().bytes);
    try {
        mServer->receive();
        FAIL() << "no error";
    } catch (const QEL_MessageStreamException& exception) {
        EXPECT_NE(narrow(exception.getMessage()).find(GetParam().error), std::string::npos)
            << narrow(exception.getMessage());
    }
    EXPECT_EQ(socketOf(mConnection.server).getState(), QEL_Socket::CLOSED);
    // The peer sees the end of the connection (as an end of file, or as a reset
    // when unread bytes were left behind).
    char byte;
    EXPECT_THROW(mConnection.client->read(&byte, 1, 0), QEL_Exception);

    Connection next = connectLoopback(mListener);
    End server(next.server);
    End client(next.client);
    sertest::Empty status;
    client.post(&status);
    EXPECT_EQ(server.receive(), 0);
    EXPECT_EQ(server.mLog, std::vector<std::string>{"QEL_StatusCheckMessage"});
}

// The lengths that mislead: 5000 over the limit, a string of -9 characters, and one of 999999 with
// no characters behind the comma. None of them tells where the next frame starts.
INSTANTIATE_TEST_SUITE_P(
    Frames, LoopbackBrokenStream,
    ::testing::Values(BadFrame{"Oversized", utf16(":length{5000}") + std::string(100, 'x'), "above the limit of 4096"},
                      BadFrame{"NegativeCount", frame(messageText(52), true) + "\n(\nstring=-9,", "negative"},
                      BadFrame{"CountBeyondTheFrame", frame(messageText(52), true) + "\n(\nstring=999999,",
                               "bytes left to read"}),
    [](const ::testing::TestParamInfo<BadFrame>& info) { return info.param.name; });

TEST_F(LoopbackTest, APeerVanishingMidFrameEndsTheConnection)
{
    const std::string whole = frame(messageText(230, ":text{a}:tend{}:base64{}"));
    sendRaw(whole.substr(0, whole.size() / 2));
    socketOf(mConnection.client).close();
    // Read through a block instead of receive(), because the error kept in the block is checked
    // below.
    QEL_MessageBlock block(QEL_WString(u"message"));
    try {
        block.readAtLeast(mConnection.server);
        FAIL() << "no error";
    } catch (const QEL_MessageStreamException& exception) {
        // The read was interrupted by the end of the connection.
        EXPECT_NE(narrow(exception.getMessage()).find("VQM9217E"), std::string::npos) << narrow(exception.getMessage());
    }
    QEL_WString text;
    // Besides throwing, the block has kept the error: takeError() returns its number, 101, and
    // fills in the text.
    EXPECT_EQ(block.takeError(text), 101);
    EXPECT_EQ(narrow(text), "Error: read from unicode socket failed");
    EXPECT_THROW(mServer->receive(), QEL_MessageStreamException);
}

}  // namespace

namespace {

TEST_F(LoopbackTest, SocketDataTracesShowHeadersAndLengthsOnly)
{
    tracetest::TraceCapture capture(SOCKET_DATA);
    sertest::Account account(u"dora", u"TopSecretPassword", 5);
    Report report;
    report.mText = QEL_WString(u"TopSecretText");
    // This one travels as base64, where the search for TopSecret would miss it; a dumped line
    // would still fail the pattern below.
    report.mBytes = "TopSecretBytes";
    mClient->post(&account);
    report.write(mConnection.client, 0);
    EXPECT_EQ(mServer->receive(), 0);
    EXPECT_EQ(mServer->receive(), 230);
    const std::string trace = capture.text();
    EXPECT_NE(trace.find("sending :serial{"), std::string::npos) << trace;
    EXPECT_NE(trace.find("received :length{"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" bytes"), std::string::npos) << trace;
    // Every line is a frame header or a byte count: no dump of what was sent.
    const std::regex allowed(
        ".*((sending|received) :(length|serial)\\{[0-9]+\\}|"
        "socket -?[0-9]+ (received|sent) [0-9]+ bytes)");
    std::istringstream lines(trace);
    // The loop passes when there are no lines at all, which is why the searches above and the
    // count of at least four lines below are needed.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, allowed)) << line;
    }
    EXPECT_EQ(trace.find("TopSecret"), std::string::npos);
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 4) << trace;
}

}  // namespace
