// The peer check: the decision for each kind of peer, finding the client's
// entry in the kernel's tables, allowed-user lists, and a live loopback
// connection of this process.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravik/acceptor/qel-peercheck.h"
#include "dravik/acceptor/qel-serversocketfactory.h"
#include "platform/korvane-toolrunner.h"
#include "tests/dravik/acceptor/daemon-test-support.h"

namespace {

using korvane::platform::SocketTableEntry;

// Follows the peer check from its smallest part to the whole: the decision from a found flag and a
// user id, the parsing of the allowed-user list, the search of socket tables for the client's
// entry, and finally a real connection that passes through all of them. The first three work on
// values made up here, so they do not depend on the machine's connections. This id stands for the
// daemon's own user and differs from root and from the ids in the lists, so OwnUser can only pass
// by the own-user rule.
constexpr uint32_t kOwn = 4100;

// One decision: what the table search delivered, as found and uid, against the list in allowed.
// The uid has a meaning only when found is true.
struct DecisionCase {
    const char* name;
    std::string allowed;
    bool found;
    uint32_t uid;
    bool served;
};

void PrintTo(const DecisionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(PeerDecision, ServesOnlyKnownUsers)
{
    const DecisionCase& c = GetParam();
    const QEL_PeerCheck check(kOwn, c.allowed);
    EXPECT_EQ(check.isServed(c.found, c.uid), c.served);
}

// The first two rows pass with an empty list, so the own user and root need no entry in it.
// NoEntryIsNotRoot guards the case where the search found nothing and uid is still 0: without a
// test of found, such a peer would be served as root.
INSTANTIATE_TEST_SUITE_P(Peers, PeerDecision,
                         testing::Values(DecisionCase{"OwnUser", "", true, kOwn, true},
                                         DecisionCase{"Root", "", true, 0, true},
                                         DecisionCase{"AllowedId", "5000, 6000", true, 6000, true},
                                         DecisionCase{"AllowedName", "root", true, 0, true},
                                         DecisionCase{"AnotherUser", "5000 6000", true, 7000, false},
                                         DecisionCase{"NoEntry", "5000", false, 0, false},
                                         DecisionCase{"NoEntryIsNotRoot", "", false, 0, false}),
                         [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST(PeerCheckList, NamesAreResolvedAndUnknownOnesReported)
{
    korvane::platform::UserIdentity own;
    // Stops the test on failure, because the list below is built from own.name.
    ASSERT_TRUE(korvane::platform::lookupUser(korvane::platform::effectiveUserId(), own));
    // Mixes space, comma, tab and newline as separators, and the doubled comma must not produce an
    // empty name. 123456789012 consists of digits but exceeds the largest 32-bit id, 4294967295,
    // so it is expected among the unknown names and not as a truncated id.
    const QEL_PeerCheck check(kOwn, " 5000,," + own.name + "\tno-such-user-here 123456789012\n");
    // The result is a set, so the comparison also holds if the user running the test has the id
    // 5000.
    EXPECT_EQ(check.getAllowedUids(), (std::set<uint32_t>{5000, own.uid}));
    EXPECT_EQ(check.getUnknownNames(), (std::vector<std::string>{"no-such-user-here", "123456789012"}));
}

// Socket address bytes of an IPv4 or IPv6 endpoint.
struct Endpoint {
    unsigned char bytes[QEL_PlatformSocket::MAX_ADDRESS_LENGTH] = {};
    uint32_t length = 0;
};

// Builds the address by resolving a numeric host. The family is left open, so "::1" yields an IPv6
// endpoint here in spite of the function's name.
Endpoint ipv4(const char* host, uint16_t port)
{
    Endpoint endpoint;
    std::vector<QEL_PlatformSocket::AddressEntry> entries;
    std::string canonical;
    QEL_PlatformSocket::Hints hints;
    hints.family = QEL_PlatformSocket::FAMILY_UNSPECIFIED;
    hints.socketType = QEL_PlatformSocket::TYPE_STREAM;
    const std::string service = std::to_string(port);
    // A non-fatal check, since the fatal macros cannot be used in a function that returns a value.
    // If nothing is resolved, the endpoint keeps length 0.
    EXPECT_EQ(QEL_PlatformSocket::resolve(host, service.c_str(), hints, entries, canonical), 0) << host;
    if (!entries.empty()) {
        std::memcpy(endpoint.bytes, entries[0].address, entries[0].length);
        endpoint.length = entries[0].length;
    }
    return endpoint;
}

// Builds one row of a socket table, seen from the socket that owns it: local is its own end and
// remote the other one. The family must be set before addressLength() is asked, because the size
// of an address depends on it.
SocketTableEntry entry(int32_t family, const unsigned char* local, uint16_t localPort, const unsigned char* remote,
                       uint16_t remotePort, int32_t state, uint32_t uid)
{
    SocketTableEntry result;
    result.family = family;
    std::memcpy(result.localAddress, local, result.addressLength());
    std::memcpy(result.remoteAddress, remote, result.addressLength());
    result.localPort = localPort;
    result.remotePort = remotePort;
    result.state = state;
    result.uid = uid;
    return result;
}

// Sixteen bytes even for IPv4, so both families share one parameter type. An IPv4 address takes up
// the first four and the rest is zero.
const unsigned char kV4Loopback[16] = {127, 0, 0, 1};
const unsigned char kV4Other[16] = {127, 0, 0, 2};
const unsigned char kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Contents of both kernel tables together with the two ends of the accepted connection. The
// expected uid is compared only when found is true.
struct LookupCase {
    const char* name;
    std::string localHost;
    std::string peerHost;
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    bool found;
    uint32_t uid;
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerLookup : public testing::TestWithParam<LookupCase> {};

// The daemon listens on 8080; the client's end is port 50000.
TEST_P(PeerLookup, FindsTheClientsEnd)
{
    const LookupCase& c = GetParam();
    const Endpoint local = ipv4(c.localHost.c_str(), 8080);
    const Endpoint peer = ipv4(c.peerHost.c_str(), 50000);
    // No row uses 99, so a search that reports a match without storing the user id is noticed.
    uint32_t uid = 99;
    EXPECT_EQ(QEL_PeerCheck::findPeerUid(local.bytes, local.length, peer.bytes, peer.length, c.ipv4, c.ipv6, uid),
              c.found);
    if (c.found) {
        EXPECT_EQ(uid, c.uid);
    }
}

// The client's entry is the mirror image of the daemon's: local port 50000, remote port 8080.
// Ipv4Client lists both ends and must return 1234 from the client's, not 0 from the server's.
// Ipv6Client puts an entry with the same ports and uid 1 into the IPv4 table, so searching the
// wrong table would show. TimeWaitNeverCounts matches in addresses and ports and is rejected for
// its state alone; its uid 0 would otherwise pass for root.
INSTANTIATE_TEST_SUITE_P(Tables, PeerLookup,
                         testing::Values(LookupCase{"Ipv4Client",
                                                    "127.0.0.1",
                                                    "127.0.0.1",
                                                    {entry(4, kV4Loopback, 8080, kV4Loopback, 50000, 1, 0),
                                                     entry(4, kV4Loopback, 50000, kV4Loopback, 8080, 1, 1234)},
                                                    {},
                                                    true,
                                                    1234},
                                         LookupCase{"Ipv6Client",
                                                    "::1",
                                                    "::1",
                                                    {entry(4, kV4Loopback, 50000, kV4Loopback, 8080, 1, 1)},
                                                    {entry(6, kV6Loopback, 50000, kV6Loopback, 8080, 1, 4321)},
                                                    true,
                                                    4321},
                                         LookupCase{"MappedAddressUsesTheIpv4Table",
                                                    "::ffff:127.0.0.1",
                                                    "::ffff:127.0.0.1",
                                                    {entry(4, kV4Loopback, 50000, kV4Loopback, 8080, 1, 777)},
                                                    {},
                                                    true,
                                                    777},
                                         LookupCase{"TimeWaitNeverCounts",
                                                    "127.0.0.1",
                                                    "127.0.0.1",
                                                    {entry(4, kV4Loopback, 50000, kV4Loopback, 8080, 6, 0)},
                                                    {},
                                                    false,
                                                    0},
                                         LookupCase{"OtherAddressIsNoMatch",
                                                    "127.0.0.1",
                                                    "127.0.0.1",
                                                    {entry(4, kV4Other, 50000, kV4Loopback, 8080, 1, 5)},
                                                    {},
                                                    false,
                                                    0},
                                         LookupCase{"ServerEndIsNoMatch",
                                                    "127.0.0.1",
                                                    "127.0.0.1",
                                                    {entry(4, kV4Loopback, 8080, kV4Loopback, 50000, 1, 0)},
                                                    {},
                                                    false,
                                                    0}),
                         [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(PeerCheckLive, ALoopbackClientOfThisProcessIsItsOwnUser)
{
    cattest::openCatalogue();
    const uint16_t port = daemontest::freePort();
    // Must be listening before the client connects, otherwise the connection is refused.
    QEL_ServerSocketFactory factory(QEL_CString(std::to_string(port).c_str()), 4, QEL_CString());
    // Held until the end of the test, so the client's socket is still open and listed when the
    // check searches for it.
    QEL_CountedPointer<QEL_Portal> pcClient = daemontest::connectTo(port);
    QEL_CountedPointer<QEL_Socket> pcAccepted = factory.start();
    // Uses the real user id, unlike the decision cases, because the kernel's entry carries the
    // user of this process. With an empty list, the peer can be served only as the own user or as
    // root.
    const QEL_PeerCheck check(korvane::platform::effectiveUserId(), "");
    const QEL_PeerCheck::Result result = check.check(*pcAccepted);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.uid, korvane::platform::effectiveUserId());
    EXPECT_TRUE(result.served);
    // A search from the back limited to position 0 is a test for a prefix. The client's port
    // number follows and is not known here.
    EXPECT_EQ(result.peer.rfind("127.0.0.1 port ", 0), 0u) << result.peer;
}

}  // namespace
