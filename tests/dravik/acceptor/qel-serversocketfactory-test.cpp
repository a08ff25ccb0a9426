// The server socket factory over loopback: the addresses it binds, accepting
// several clients through restarted agents, an accept that finds nothing,
// close and the states after it, and a port that is in use.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-serversocketfactory.h"
#include "dravik/acceptor/qel-socketwouldblockexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-queueclosedexception.h"
#include "tests/dravik/acceptor/daemon-test-support.h"

namespace {

using acceptortest::raisedId;
using daemontest::connectTo;
using daemontest::freePort;
using daemontest::HeldPort;

// Runs a real server socket factory against clients in the same process. Constructing it binds and
// listens, start() hands out one accepted connection per call, and close() ends a waiting start()
// and gives the port back. The tests follow the state from READY to CLOSED, with ACCEPTING in
// between while a start is under way, and check which calls each state refuses. Each test asks for
// a free port, so none depends on a fixed number.
class ServerSocketFactoryTest : public testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

QEL_CString portText(uint16_t port)
{
    return QEL_CString(std::to_string(port).c_str());
}

// Lists the bound addresses as numeric text in the factory's own order, which the tests compare as
// well.
std::vector<std::string> hosts(QEL_ServerSocketFactory& factory)
{
    std::vector<std::string> result;
    for (const QEL_InetSocketAddr& address : factory.getListeningAddresses()) {
        result.push_back(QEL_PlatformSocket::numericHost(address.getAddress(), address.getLength()));
    }
    return result;
}

TEST_F(ServerSocketFactoryTest, WithoutAHostOnlyLoopbackIsBound)
{
    QEL_ServerSocketFactory factory(portText(freePort()), 0, QEL_CString());
    std::vector<std::string> expected;
    // IPv6 comes first in the expected order. On a machine without an IPv6 loopback, the factory
    // is expected to come up with the IPv4 address alone.
    if (daemontest::haveIpv6Loopback()) {
        expected.push_back("::1");
    }
    expected.push_back("127.0.0.1");
    EXPECT_EQ(hosts(factory), expected);
    EXPECT_EQ(factory.getState(), QEL_ServerSocketFactory::READY);
}

TEST_F(ServerSocketFactoryTest, AGivenHostIsTheOnlyAddress)
{
    QEL_ServerSocketFactory factory(portText(freePort()), 0, QEL_CString("127.0.0.1"));
    EXPECT_EQ(hosts(factory), std::vector<std::string>{"127.0.0.1"});
}

TEST_F(ServerSocketFactoryTest, ClientsWaitingAtOnceAreAcceptedOneByOne)
{
    const uint16_t port = freePort();
    QEL_ServerSocketFactory factory(portText(port), 4, QEL_CString());
    std::vector<QEL_CountedPointer<QEL_Portal>> clients;
    // All three connect before the first start(). The kernel completes these connections on behalf
    // of the listening socket, so connecting does not wait for an accept.
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(port));
    }
    // Each start after the first needs the agent that posted to be started again.
    for (int i = 0; i < 3; ++i) {
        QEL_CountedPointer<QEL_Socket> pcAccepted = factory.start();
        ASSERT_NE(pcAccepted.get(), nullptr);
        const char byte = 'x';
        // Every accepted socket sends the same byte, so the reads below do not depend on the order
        // in which the clients were accepted. A client that was never accepted would get no byte.
        pcAccepted->write(&byte, 1, 10);
    }
    for (QEL_CountedPointer<QEL_Portal>& pcClient : clients) {
        char byte = 0;
        pcClient->read(&byte, 1, 10);
        EXPECT_EQ(byte, 'x');
    }
    factory.close();
    EXPECT_EQ(factory.getState(), QEL_ServerSocketFactory::CLOSED);
}

// The first accept finds the pending connection gone, as when its client
// resets it before it is taken.
class VanishingFactory : public QEL_ServerSocketFactory {
public:
    using QEL_ServerSocketFactory::QEL_ServerSocketFactory;
    QEL_CountedPointer<QEL_Socket> makeConnection(QEL_PlatformSocket::Handle listeningSocket) override
    {
        // exchange returns the old value and clears it in one step, so exactly one call throws,
        // whichever thread makes it. Nothing has been taken from the listening socket by then, and
        // the client stays pending for the next attempt.
        if (mVanish.exchange(false)) {
            throw QEL_SocketWouldBlockException(__FILE__, __LINE__);
        }
        return QEL_ServerSocketFactory::makeConnection(listeningSocket);
    }
    std::atomic<bool> mVanish{true};
};

TEST_F(ServerSocketFactoryTest, AConnectionGoneBeforeAcceptIsAbsorbed)
{
    const uint16_t port = freePort();
    VanishingFactory factory(portText(port), 4, QEL_CString());
    QEL_CountedPointer<QEL_Portal> pcClient = connectTo(port);
    // The caller sees only the second attempt: the first makeConnection throws, start() keeps
    // waiting, and the next one delivers the client.
    QEL_CountedPointer<QEL_Socket> pcAccepted = factory.start();
    ASSERT_NE(pcAccepted.get(), nullptr);
    // Proves that the throwing path was really taken and the connection did not simply succeed at
    // once.
    EXPECT_FALSE(factory.mVanish.load());
    EXPECT_EQ(factory.getState(), QEL_ServerSocketFactory::READY);
}

TEST_F(ServerSocketFactoryTest, AcceptWithNothingPendingWouldBlock)
{
    QEL_ServerSocketFactory factory(portText(freePort()), 4, QEL_CString());
    HeldPort plain(QEL_PlatformSocket::FAMILY_INET, 0);
    ASSERT_TRUE(plain.ok());
    // Needed before the accept below: on a blocking socket without a client it would wait forever
    // instead of raising an exception.
    QEL_PlatformSocket::setNonBlocking(plain.handle(), 1);
    EXPECT_EQ(raisedId([&] { factory.makeConnection(plain.handle()); }), "VQM9200E");
}

TEST_F(ServerSocketFactoryTest, CloseWhileStartWaitsEndsTheWaitAndFreesThePort)
{
    const uint16_t port = freePort();
    auto* pFactory = new QEL_ServerSocketFactory(portText(port), 0, QEL_CString());
    QEL_CountedPointer<QEL_ServerSocketFactory> pcFactory(pFactory);
    std::string outcome;
    std::thread waiter([&] {
        // Everything is caught inside the thread, because an exception leaving a thread function
        // ends the whole process.
        try {
            pcFactory->start();
            outcome = "returned";
        } catch (const QEL_QueueClosedException&) {
            outcome = "closed";
        } catch (const QEL_InterruptedException&) {
            outcome = "interrupted";
        } catch (...) {
            outcome = "other";
        }
    });
    // Closing an accepting factory is what a stop does; a start that had not
    // begun yet meets the closed state instead.
    pcFactory->close();
    // Joined before outcome is read, since the string is written by the other thread without a
    // lock.
    waiter.join();
    // Three outcomes are accepted because close() may come before, during or after the entry into
    // start(). Only "returned" is ruled out, as no client ever connects.
    EXPECT_TRUE(outcome == "closed" || outcome == "interrupted" || outcome == "other") << outcome;
    EXPECT_EQ(pcFactory->getState(), QEL_ServerSocketFactory::CLOSED);
    EXPECT_EQ(raisedId([&] { pcFactory->start(); }), "VQM9211E");
    // The closed factory still exists at this point, so binding the same port again shows that
    // close() releases it and not the destructor.
    QEL_ServerSocketFactory again(portText(port), 0, QEL_CString());
    EXPECT_EQ(again.getState(), QEL_ServerSocketFactory::READY);
}

TEST_F(ServerSocketFactoryTest, InterruptOnlyChangesAnAcceptingFactory)
{
    QEL_ServerSocketFactory factory(portText(freePort()), 4, QEL_CString());
    EXPECT_FALSE(factory.interrupt());
    // The new state comes first and the expected old one second: READY becomes ACCEPTING. This
    // imitates a start in progress, so the real start() below is refused, while close() still
    // works from this state.
    EXPECT_TRUE(factory.setStateFromState(QEL_ServerSocketFactory::ACCEPTING, QEL_ServerSocketFactory::READY));
    EXPECT_EQ(raisedId([&] { factory.start(); }), "VQM9211E");
    EXPECT_EQ(raisedId([&] { factory.close(); }), "");
    EXPECT_EQ(factory.getState(), QEL_ServerSocketFactory::CLOSED);
}

TEST_F(ServerSocketFactoryTest, APortInUseEverywhereFailsWithTheBindError)
{
    HeldPort v4(QEL_PlatformSocket::FAMILY_INET, 0);
    ASSERT_TRUE(v4.ok());
    // Takes the same port number on IPv6, so that neither loopback address is left to bind. Only
    // then does the constructor fail.
    HeldPort v6(QEL_PlatformSocket::FAMILY_INET6, v4.port());
    EXPECT_EQ(raisedId([&] { QEL_ServerSocketFactory factory(portText(v4.port()), 0, QEL_CString()); }), "VQM2004E");
}

TEST_F(ServerSocketFactoryTest, APortFreeOnOneFamilyStillListensThere)
{
    // Without IPv6 the held IPv4 port would leave no address at all, and the constructor would
    // throw as in the test before.
    if (!daemontest::haveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    HeldPort v4(QEL_PlatformSocket::FAMILY_INET, 0);
    ASSERT_TRUE(v4.ok());
    QEL_ServerSocketFactory factory(portText(v4.port()), 0, QEL_CString());
    EXPECT_EQ(hosts(factory), std::vector<std::string>{"::1"});
}

}  // namespace
