/*
 * Exercises the client socket factory and the address resolution beneath it over loopback
 * connections. The tests cover the socket mode taken from the environment, connecting by port
 * number or service text, moving on to another resolved address, and the exceptions for refusal,
 * failed resolution and time-out. Where a connection is expected, a Listener supplies a port and,
 * in most of these tests, accepts the other end on the same thread. QEL_InetAddress is also tested
 * directly for its hints, entries and dotted form.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-inetaddress.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Sets VORN_SOCKETFLAGS (or unsets it for null) for one test.
class SocketFlags {
public:
    // Null is passed on as an empty value, which the factory is expected to treat as no setting:
    // mode 1, not from the environment.
    explicit SocketFlags(const char* value) { QEL_System::setenv("VORN_SOCKETFLAGS", value != nullptr ? value : ""); }
    ~SocketFlags() { QEL_System::setenv("VORN_SOCKETFLAGS", ""); }
};

TEST_F(CommunicationTest, TheEnvironmentChoosesTheBlockingMode)
{
    struct Case {
        const char* value;
        uint32_t mode;
        bool fromEnvironment;
    };
    // Leading digits decide the mode, so "12x" gives 12. Text without any gives 0, yet still
    // counts as coming from the environment, unlike the unset case with its default of 1.
    for (const Case& c : {Case{nullptr, 1, false}, Case{"0", 0, true}, Case{"abc", 0, true}, Case{"1", 1, true},
                          Case{"12x", 12, true}}) {
        // Declared before the factory, so the variable is in place for the factory's whole life
        // and is cleared only after the factory is gone.
        SocketFlags flags(c.value);
        QEL_ClientSocketFactory factory;
        EXPECT_EQ(factory.getSocketMode(), c.mode) << (c.value ? c.value : "unset");
        EXPECT_EQ(factory.isSocketModeFromEnvironment(), c.fromEnvironment);
    }
}

TEST_F(CommunicationTest, BlockingAndNonBlockingSocketsBothConnect)
{
    // The cast gives both list elements the type const char*; with a bare nullptr the element type
    // could not be deduced.
    for (const char* value : {"0", static_cast<const char*>(nullptr)}) {
        SocketFlags flags(value);
        Listener listener;
        QEL_ClientSocketFactory factory;
        // Connecting before accept works on one thread because the system completes the handshake
        // for a listening socket by itself.
        QEL_CountedPointer<QEL_Portal> client = factory.mConnect(listener.port(), QEL_CString("localhost"), 0);
        ASSERT_NE(client.get(), nullptr);
        QEL_CountedPointer<QEL_Portal> server = listener.accept();
        client->writeBytes(QEL_CString("hi"), 0);
        EXPECT_EQ(str(server->readBytes(2, 0)), "hi");
        EXPECT_EQ(str(factory.getTargetAddress()->getHostName()), "localhost");
    }
}

TEST_F(CommunicationTest, TheServiceTextFormConnectsToo)
{
    Listener listener;
    QEL_ClientSocketFactory factory;
    QEL_CountedPointer<QEL_Portal> client =
        factory.mConnect(QEL_System::toString(listener.port()), QEL_CString("127.0.0.1"), 0);
    ASSERT_NE(client.get(), nullptr);
    // The port went in as service text, so the target address reports no numeric port, even though
    // the connection was made.
    EXPECT_EQ(factory.getTargetAddress()->getPort(), 0);
}

TEST_F(CommunicationTest, TheNextAddressIsTriedWhenOneRefuses)
{
    // Without a host the resolver gives the loopback addresses of both
    // families; only one of them listens.
    for (int32_t family : {QEL_PlatformSocket::FAMILY_INET, QEL_PlatformSocket::FAMILY_INET6}) {
        // Both families take a turn as the only listener. Whichever address the resolver puts
        // first, one of the two rounds has to get past a refusal to connect.
        Listener listener(family);
        QEL_ClientSocketFactory factory;
        const QEL_CountedPointer<QEL_Portal> client = factory.mConnect(listener.port(), QEL_CString(), 0);
        ASSERT_NE(client.get(), nullptr);
        // The peer's family shows which of the resolved addresses took the connection.
        EXPECT_EQ(socketOf(client).getPeerAddress()->getAddressFamily(), family);
        QEL_CountedPointer<QEL_Portal> server = listener.accept();
        EXPECT_NE(server.get(), nullptr);
    }
}

TEST_F(CommunicationTest, ARefusedConnectionRaisesTheErrorOfTheLastAddress)
{
    uint16_t port = 0;
    {
        // The listener lives only for this block. It yields a port number that was just free to
        // bind and has no listener once the block ends.
        Listener listener;
        port = listener.port();
    }
    QEL_ClientSocketFactory factory;
    try {
        factory.mConnect(port, QEL_CString("127.0.0.1"), 0);
        FAIL() << "connected";
    } catch (const QEL_ErrnoException& exception) {
        EXPECT_EQ(exception.getErrorNumber(), QEL_PlatformSocket::CONNECTION_REFUSED);
    }
}

TEST_F(CommunicationTest, FailedResolutionRaisesBeforeAnySocketExists)
{
    QEL_ClientSocketFactory factory;
    // Two ways to fail: no host together with port 0, and a name under the reserved top-level
    // domain "invalid", which never resolves.
    for (const char* host : {"", "no-such-host.invalid"}) {
        try {
            factory.mConnect(0, QEL_CString(host), 0);
            FAIL() << host;
        } catch (const QEL_ErrnoException& exception) {
            EXPECT_NE(exception.getErrorNumber(), 0);
            EXPECT_NE(messageOf(exception).find("VQM9208E"), std::string::npos);
        }
    }
    // 5 is no IP version. It is rejected as a bad parameter, not reported as a resolver error; 0,
    // 4 and 6 are accepted in the hints test.
    EXPECT_THROW(QEL_InetAddress(QEL_InetAddress::CLIENT, 5, 80, QEL_CString("localhost")),
                 QEL_IllegalParameterException);
}

TEST_F(CommunicationTest, ResolutionHintsFollowModeAndVersion)
{
    struct Case {
        int32_t mode;
        int32_t version;
        const char* host;
        int32_t family;
        int32_t flags;
    };
    // The version picks the family, with 0 leaving it open. A client with a host asks for the
    // canonical name, a client without one sets no flag, and passive mode sets the passive flag.
    for (const Case& c :
         {Case{QEL_InetAddress::CLIENT, 4, "localhost", QEL_PlatformSocket::FAMILY_INET,
               QEL_PlatformSocket::FLAG_CANONICAL_NAME},
          Case{QEL_InetAddress::CLIENT, 0, "", QEL_PlatformSocket::FAMILY_UNSPECIFIED, 0},
          Case{QEL_InetAddress::PASSIVE, 6, "", QEL_PlatformSocket::FAMILY_INET6, QEL_PlatformSocket::FLAG_PASSIVE}}) {
        const QEL_InetAddress address(c.mode, c.version, 8080, QEL_CString(c.host));
        EXPECT_EQ(address.getHints().family, c.family) << c.host;
        EXPECT_EQ(address.getHints().flags, c.flags) << c.host;
        EXPECT_EQ(address.getHints().socketType, QEL_PlatformSocket::TYPE_STREAM);
        EXPECT_FALSE(address.getEntries().empty());
        for (const auto& entry : address.getEntries()) {
            // With the family left open, entries of either family are valid, so there is nothing
            // to compare.
            if (c.family != QEL_PlatformSocket::FAMILY_UNSPECIFIED) {
                EXPECT_EQ(entry.family, c.family);
            }
        }
    }
    const QEL_InetAddress named(QEL_InetAddress::CLIENT, 4, 80, QEL_CString("localhost"));
    EXPECT_FALSE(named.getCanonicalName().isEmpty());
}

TEST_F(CommunicationTest, AConnectionThatNeverAnswersTimesOut)
{
    // A listener that accepts nothing has room for one pending connection;
    // the next one is never answered.
    Listener listener;
    QEL_ClientSocketFactory first;
    QEL_CountedPointer<QEL_Portal> pending = first.mConnect(listener.port(), QEL_CString("127.0.0.1"), 2000);
    // Holds every connection that still succeeds, so none is closed while the queue is being
    // filled.
    std::vector<QEL_CountedPointer<QEL_Portal>> more;
    QEL_ClientSocketFactory factory;
    // Taken before the first attempt, so the measured time also includes the attempts that
    // succeeded. That is why only the lower bound of 1500 ms is checked at the end.
    const auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    // Systems differ in how many pending connections they keep.
    for (int i = 0; i < 20 && !timedOut; ++i) {
        try {
            more.push_back(factory.mConnect(listener.port(), QEL_CString("127.0.0.1"), 1500));
        } catch (const QEL_SocketTimeoutException& exception) {
            timedOut = true;
            // The time-out struck while connecting, before any data could move.
            EXPECT_EQ(exception.getBytesTransferred(), 0);
        }
    }
    ASSERT_TRUE(timedOut);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 1500);
}

TEST_F(CommunicationTest, NamesBecomeDottedAddresses)
{
    EXPECT_EQ(str(QEL_InetAddress::toIpAddress(QEL_CString("localhost"))), "127.0.0.1");
    // A name that can't be resolved comes back unchanged here, whereas mConnect raises an
    // exception for the same name.
    EXPECT_EQ(str(QEL_InetAddress::toIpAddress(QEL_CString("no-such-host.invalid"))), "no-such-host.invalid");
}

}  // namespace
