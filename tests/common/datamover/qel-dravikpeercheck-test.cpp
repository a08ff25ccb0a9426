// Who may listen on the daemon's loopback port before a client sends it node
// passwords: root, the user running the client, or the daemon's service
// account.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "platform/korvane-hostaddresses.h"
#include "platform/korvane-sockettable.h"
#include "platform/qel-platformsocket.h"
#include "platform/korvane-toolrunner.h"
#include "common/datamover/qel-dravikpeercheck.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using korvane::platform::SocketTableEntry;

// Socket tables and addresses are made up here and handed to the decision functions of
// QEL_DravikPeerCheck, so most rules are tested without a network. The decide tests judge who owns
// the listeners on a port, and later also which listeners could have taken the connection. The
// host tests judge whether an address belongs to this machine, with the interface list passed in
// or supplied by a callback. The last tests use the real system: its interface list, and listeners
// opened on loopback ports that the kernel picks.
SocketTableEntry entry(uint16_t port, int32_t state, uint32_t uid, int32_t family = 4)
{
    // The local address is not set here. The tests that depend on it build their rows with at(),
    // which fills it in.
    SocketTableEntry e;
    e.family = family;
    e.localPort = port;
    e.state = state;
    e.uid = uid;
    return e;
}

constexpr int32_t LISTEN = korvane::platform::TCP_STATE_LISTEN;
constexpr int32_t ESTABLISHED = korvane::platform::TCP_STATE_ESTABLISHED;

// One pair of socket tables and the verdict expected for port 5000 and a client running as user
// 1000. An accountUid of -1 stands for no service account; the field is signed and 64 bits wide,
// so -1 can't equal any 32-bit uid of a table row.
struct PeerCase {
    const char* name;
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    int64_t accountUid;
    bool accepted;
};

void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerDecision : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerDecision, AcceptsOnlyTheTrustedOwners)
{
    const PeerCase& c = GetParam();
    const auto result = QEL_DravikPeerCheck::decide(5000, 1000, c.accountUid, c.ipv4, c.ipv6);
    EXPECT_EQ(result.accepted, c.accepted);
    if (!c.accepted) {
        // A refusal has to explain itself, because the reason is what the user gets to see.
        EXPECT_FALSE(result.reason.empty());
    }
}

// With account 2000 the accepted owners are 0, 1000 and 2000, so 3000 is refused in either table.
// In the last row the own user listens, but on 5001: no row is left for port 5000, and an empty
// selection means refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, PeerDecision,
    ::testing::Values(
        PeerCase{"OwnUser", {entry(5000, LISTEN, 1000)}, {}, -1, true},
        PeerCase{"Root", {entry(5000, LISTEN, 0)}, {}, -1, true},
        PeerCase{"ServiceAccount", {entry(5000, LISTEN, 2000)}, {}, 2000, true},
        PeerCase{"AnotherUser", {entry(5000, LISTEN, 3000)}, {}, 2000, false},
        PeerCase{"AnotherUserWithoutServiceEntry", {entry(5000, LISTEN, 3000)}, {}, -1, false},
        PeerCase{"AnotherUserOnIpv6", {}, {entry(5000, LISTEN, 3000, 6)}, 2000, false},
        PeerCase{"OwnUserOnIpv6", {}, {entry(5000, LISTEN, 1000, 6)}, -1, true},
        // An established connection of the own user on the
        // same port is not the listener.
        PeerCase{
            "OnlyAConnectionOfTheOwnUser", {entry(5000, ESTABLISHED, 1000), entry(5000, LISTEN, 3000)}, {}, -1, false},
        PeerCase{"NobodyListens", {entry(5001, LISTEN, 1000)}, {}, -1, false}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// A listener on one address of the port never sees a client that reached
// another: only the listeners that could have taken the connection decide.
SocketTableEntry at(std::initializer_list<unsigned char> address, uint32_t uid)
{
    // The length of the address picks the family: 16 bytes make an IPv6 row, and the four-byte
    // addresses used here make IPv4 rows.
    SocketTableEntry e = entry(5000, LISTEN, uid, address.size() == 16 ? 6 : 4);
    std::copy(address.begin(), address.end(), e.localAddress);
    return e;
}

korvane::platform::ReachedAddress reaching(std::initializer_list<unsigned char> address)
{
    korvane::platform::ReachedAddress reached;
    reached.family = address.size() == 16 ? 6 : 4;
    // An IPv4 address fills just the first four bytes, so the rest is zeroed first to give the
    // whole array a defined value.
    std::fill(std::begin(reached.bytes), std::end(reached.bytes), 0);
    std::copy(address.begin(), address.end(), reached.bytes);
    return reached;
}

// A named initializer_list keeps its backing array alive as long as itself, so these can be used
// by the parameter tables below.
const std::initializer_list<unsigned char> kLoopback4 = {127, 0, 0, 1};
const std::initializer_list<unsigned char> kOtherLoopback4 = {127, 0, 0, 2};
const std::initializer_list<unsigned char> kOtherHost4 = {192, 0, 2, 2};
const std::initializer_list<unsigned char> kAny4 = {0, 0, 0, 0};
const std::initializer_list<unsigned char> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::initializer_list<unsigned char> kAny6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::initializer_list<unsigned char> kMappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

// Like PeerCase, with the address the client reached added. The service account is 2000 in all of
// these rows.
struct AddressCase {
    const char* name;
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    korvane::platform::ReachedAddress reached;
    bool accepted;
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PeerAddress, OnlyListenersThatTakeTheConnectionDecide)
{
    const AddressCase& c = GetParam();
    const auto result = QEL_DravikPeerCheck::decide(5000, 1000, 2000, c.ipv4, c.ipv6, c.reached);
    EXPECT_EQ(result.accepted, c.accepted) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerAddress,
    ::testing::Values(
        // Root holds the port on another address of the host; another user's
        // listener on the loopback address is the one the client reached.
        AddressCase{"AnotherUserBehindRootOnAnotherAddress",
                    {at(kOtherHost4, 0), at(kLoopback4, 3000)},
                    {},
                    reaching(kLoopback4),
                    false},
        AddressCase{"DaemonOnTheLoopbackAddressBesideAnotherAddress",
                    {at(kOtherHost4, 3000), at(kLoopback4, 2000)},
                    {},
                    reaching(kLoopback4),
                    true},
        AddressCase{"DaemonOnTheWildcard", {at(kAny4, 2000)}, {}, reaching(kLoopback4), true},
        AddressCase{"AnotherUserOnAnotherLoopbackAddress",
                    {at(kOtherLoopback4, 3000), at(kLoopback4, 1000)},
                    {},
                    reaching(kLoopback4),
                    true},
        AddressCase{"OnlyAnotherAddressListens", {at(kOtherHost4, 0)}, {}, reaching(kLoopback4), false},
        AddressCase{"AnotherUserOnTheMappedLoopback", {}, {at(kMappedLoopback, 3000)}, reaching(kLoopback4), false},
        AddressCase{"AnotherUserOnTheIpv6WildcardTakesIpv4", {}, {at(kAny6, 3000)}, reaching(kLoopback4), false},
        AddressCase{"MappedClientAddressIsIpv4", {at(kLoopback4, 2000)}, {}, reaching(kMappedLoopback), true},
        AddressCase{
            "Ipv6ClientIgnoresIpv4Listeners", {at(kAny4, 3000)}, {at(kLoopback6, 1000)}, reaching(kLoopback6), true},
        AddressCase{"Ipv6ClientReachedAnotherUser", {at(kAny4, 0)}, {at(kAny6, 3000)}, reaching(kLoopback6), false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// Which addresses a client may reach at all: only this host's, whatever the
// listener behind them. The host's interfaces here are 192.0.2.2 and fd00::2.
struct HostCase {
    const char* name;
    korvane::platform::ReachedAddress address;
    bool accepted;
    int reads;  // of the interface list, deciding on this host
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(PeerHost, OnlyAddressesOfThisHostAreReached)
{
    const HostCase& c = GetParam();
    // This list replaces the machine's real interfaces, so the verdicts don't depend on where the
    // test runs.
    const std::vector<korvane::platform::ReachedAddress> host{
        reaching({192, 0, 2, 2}), reaching({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})};
    const auto result = QEL_DravikPeerCheck::decideAddress(c.address, host);
    EXPECT_EQ(result.accepted, c.accepted) << result.reason;
    if (!c.accepted) {
        EXPECT_NE(result.reason.find(korvane::platform::addressText(korvane::platform::unmapped(c.address))),
                  std::string::npos)
            << result.reason;
    }
    // The interfaces are read (two netlink dumps) only for an address that
    // is not every host's own.
    int reads = 0;
    // The callback takes the place of the interface reader: it fills the list, returns 0 for
    // success and counts how often it is asked.
    const auto decided = QEL_DravikPeerCheck::decideOnThisHost(
        c.address, [&](std::vector<korvane::platform::ReachedAddress>& addresses) {
            ++reads;
            addresses = host;
            return 0;
        });
    EXPECT_EQ(decided.accepted, c.accepted) << decided.reason;
    // Both routes must give the same text, so the shortcut that skips the reading can't drift away
    // from decideAddress.
    EXPECT_EQ(decided.reason, result.reason);
    EXPECT_EQ(reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerHost,
    ::testing::Values(
        HostCase{"Loopback", reaching(kLoopback4), true, 0},
        HostCase{"AnotherLoopback", reaching(kOtherLoopback4), true, 0},
        HostCase{"Ipv6Loopback", reaching(kLoopback6), true, 0},
        HostCase{"MappedLoopback", reaching(kMappedLoopback), true, 0},
        // The kernel connects the unspecified address to the loopback one.
        HostCase{"Unspecified", reaching(kAny4), true, 0}, HostCase{"Ipv6Unspecified", reaching(kAny6), true, 0},
        HostCase{"InterfaceAddress", reaching({192, 0, 2, 2}), true, 1},
        HostCase{"MappedInterfaceAddress", reaching({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 2}), true, 1},
        HostCase{"Ipv6InterfaceAddress", reaching({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), true, 1},
        HostCase{"NeighbourOnTheSameNetwork", reaching({192, 0, 2, 3}), false, 1},
        HostCase{"AnotherNetwork", reaching({203, 0, 113, 9}), false, 1},
        HostCase{"MappedAnotherHost", reaching({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 203, 0, 113, 9}), false, 1},
        HostCase{"Ipv6Neighbour", reaching({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), false, 1}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

// The addresses of this host's own interfaces are this host's.
TEST(PeerCheck, EveryInterfaceAddressIsThisHosts)
{
    std::vector<korvane::platform::ReachedAddress> host;
    ASSERT_EQ(korvane::platform::readHostAddresses(host), 0);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(host.empty());
    for (const korvane::platform::ReachedAddress& address : host) {
        EXPECT_TRUE(QEL_DravikPeerCheck::decideAddress(address, host).accepted)
            << korvane::platform::addressText(address);
        // Without an interface list the two functions must still agree, whichever answer an
        // address gets.
        EXPECT_TRUE(QEL_DravikPeerCheck::decideAddress(address, {}).accepted ==
                    korvane::platform::isHostAddress(address, {}));
    }
}

// Another host's address is refused before a connection is tried, naming
// the port and the host; no connection attempt keeps the client waiting.
TEST(PeerCheck, ConnectRefusesAnotherHostBeforeConnecting)
{
    // The texts compared below come from the message catalogue, so it has to be open before the
    // exception is raised.
    cattest::openCatalogue();
    QEL_ClientSocketFactory factory;
    try {
        QEL_DravikPeerCheck::connect(factory, QEL_CString("57323"), QEL_CString("203.0.113.9"));
        // Reached only if connect returns. FAIL records the failure and leaves the test, so the
        // handler can't hide it.
        FAIL() << "connected";
    } catch (const QEL_Exception& exception) {
        const std::string text = zarntest::str(exception.getMessage().getText());
        EXPECT_EQ(exception.getMessage().getNumber(), 2001);
        EXPECT_NE(text.find("57323@203.0.113.9"), std::string::npos) << text;
        EXPECT_NE(text.find("not an address of this host"), std::string::npos) << text;
    }
}

TEST(PeerCheck, ConnectReachesTheTestsOwnListenerOnThisHost)
{
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    // Port 0 lets the kernel choose a free port, which comes back in port, so tests running at
    // once don't collide.
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    QEL_ClientSocketFactory factory;
    // The empty host name leads to the loopback listener. The test never accepts the connection;
    // the kernel completes it from the listen queue, so connect can return in this single thread.
    QEL_CountedPointer<QEL_Portal> portal =
        QEL_DravikPeerCheck::connect(factory, QEL_CString(std::to_string(port).c_str()), QEL_CString());
    EXPECT_NE(portal.get(), nullptr);
    // Assigning an empty pointer gives up the test's hold on the connection before the listener is
    // closed.
    portal = QEL_CountedPointer<QEL_Portal>();
    QEL_PlatformSocket::close(listener);
}

TEST(PeerCheck, PassesTheTestsOwnListener)
{
    // This process's real user listens on a loopback port of its own.
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    // Here the system's real socket tables are searched, so the listener must stay open until
    // check has returned. It belongs to the user running the test, who is one of the accepted
    // owners.
    const auto result = QEL_DravikPeerCheck::check(port);
    EXPECT_TRUE(result.accepted) << result.reason;
    QEL_PlatformSocket::close(listener);
}

}  // namespace
