// trevle's "check": one status request to the daemon on this machine at the
// port text given, and the failures that reach the main program.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/messages/qel-statuscheckmessage.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/communication/qel-socket.h"
#include "platform/qel-platformsocket.h"
#include "tests/library/base/catalogue-test-support.h"
#include "trevle/frontend/qel-checkdravik.h"

namespace {

// Answers the status request with the request's own class and counts them.
class StatusAnswer : public QEL_SerializableHandler {
public:
    explicit StatusAnswer(std::atomic<int>* pCount) : mpCount(pCount) {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        ++*mpCount;
        return QEL_OnlyPointer<QEL_Serializable>(message->clone());
    }

private:
    std::atomic<int>* mpCount;
};

// A daemon of the test's own (this user's listener) that takes one
// connection and answers status requests on it.
class StatusDaemon {
public:
    StatusDaemon()
    {
        QEL_Serializable::registerClass(new QEL_StatusCheckMessage());
        EXPECT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &mListener, &mPort), 0);
        mThread = std::thread([this] { serve(); });
    }
    ~StatusDaemon()
    {
        mThread.join();
        if (mpCommunicator) {
            mpCommunicator->shutdown();
        }
        QEL_PlatformSocket::close(mListener);
    }
    uint16_t port() const { return mPort; }
    // Status requests answered so far.
    int answered() const { return mAnswered; }

private:
    void serve()
    {
        QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
        unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH];
        uint32_t length = 0;
        if (QEL_PlatformSocket::accept(mListener, &handle, address, &length) == 0) {
            QEL_PlatformSocket::setNonBlocking(handle, 1);
            mpCommunicator = std::make_shared<QEL_PortalCommunicator>(
                QEL_CountedPointer<QEL_Portal>(new QEL_Socket(handle, new QEL_InetSocketAddr(address, length))));
            mpCommunicator->registerSerializableHandler(
                QEL_WString(u"QEL_StatusCheckMessage"),
                QEL_OnlyPointer<QEL_SerializableHandler>(new StatusAnswer(&mAnswered)));
            mpCommunicator->start();
        }
    }

    QEL_PlatformSocket::Handle mListener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t mPort = 0;
    std::thread mThread;
    std::shared_ptr<QEL_PortalCommunicator> mpCommunicator;
    std::atomic<int> mAnswered{0};
};

// A loopback port on which nobody listens any more.
uint16_t closedPort()
{
    QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    EXPECT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &handle, &port), 0);
    QEL_PlatformSocket::close(handle);
    return port;
}

class CheckDravikTest : public ::testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_F(CheckDravikTest, AnsweringDaemonIsAskedOnce)
{
    StatusDaemon daemon;
    EXPECT_NO_THROW(checkDravik(QEL_CString(std::to_string(daemon.port()).c_str())));
    EXPECT_EQ(daemon.answered(), 1);
}

struct FailureCase {
    const char* name;
    bool emptyPort;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckDravikFailure : public CheckDravikTest, public ::testing::WithParamInterface<FailureCase> {};

// Neither falls back to the service name or the default port: the port text
// given is the only one tried.
TEST_P(CheckDravikFailure, Raises)
{
    const std::string port = GetParam().emptyPort ? std::string() : std::to_string(closedPort());
    EXPECT_THROW(checkDravik(QEL_CString(port.c_str())), QEL_Exception);
}

INSTANTIATE_TEST_SUITE_P(Ports, CheckDravikFailure,
                         ::testing::Values(FailureCase{"NobodyListens", false}, FailureCase{"EmptyPort", true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
