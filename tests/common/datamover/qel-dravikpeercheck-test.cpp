// Who may listen on the daemon's loopback port before a client sends it node
// passwords: root, the user running the client, or the daemon's service
// account.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/korvane-sockettable.h"
#include "platform/qel-platformsocket.h"
#include "platform/korvane-toolrunner.h"
#include "common/datamover/qel-dravikpeercheck.h"

namespace {

using korvane::platform::SocketTableEntry;

SocketTableEntry entry(uint16_t port, int32_t state, uint32_t uid, int32_t family = 4)
{
    SocketTableEntry e;
    e.family = family;
    e.localPort = port;
    e.state = state;
    e.uid = uid;
    return e;
}

constexpr int32_t LISTEN = korvane::platform::TCP_STATE_LISTEN;
constexpr int32_t ESTABLISHED = korvane::platform::TCP_STATE_ESTABLISHED;

struct PeerCase {
    const char* name;
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    int64_t accountUid;
    bool accepted;
};

class PeerDecision : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerDecision, AcceptsOnlyTheTrustedOwners)
{
    const PeerCase& c = GetParam();
    const auto result = QEL_DravikPeerCheck::decide(5000, 1000, c.accountUid, c.ipv4, c.ipv6);
    EXPECT_EQ(result.accepted, c.accepted);
    if (!c.accepted) {
        EXPECT_FALSE(result.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerDecision,
    ::testing::Values(PeerCase{"OwnUser", {entry(5000, LISTEN, 1000)}, {}, -1, true},
                      PeerCase{"Root", {entry(5000, LISTEN, 0)}, {}, -1, true},
                      PeerCase{"ServiceAccount", {entry(5000, LISTEN, 2000)}, {}, 2000, true},
                      PeerCase{"AnotherUser", {entry(5000, LISTEN, 3000)}, {}, 2000, false},
                      PeerCase{"AnotherUserWithoutServiceEntry", {entry(5000, LISTEN, 3000)}, {}, -1, false},
                      PeerCase{"AnotherUserOnIpv6", {}, {entry(5000, LISTEN, 3000, 6)}, 2000, false},
                      PeerCase{"OwnUserOnIpv6", {}, {entry(5000, LISTEN, 1000, 6)}, -1, true},
                      // An established connection of the own user on the
                      // same port is not the listener.
                      PeerCase{"OnlyAConnectionOfTheOwnUser",
                               {entry(5000, ESTABLISHED, 1000), entry(5000, LISTEN, 3000)}, {}, -1, false},
                      PeerCase{"NobodyListens", {entry(5001, LISTEN, 1000)}, {}, -1, false}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// A listener on one address of the port never sees a client that reached
// another: only the listeners that could have taken the connection decide.
SocketTableEntry at(std::initializer_list<unsigned char> address, uint32_t uid)
{
    SocketTableEntry e = entry(5000, LISTEN, uid, address.size() == 16 ? 6 : 4);
    std::copy(address.begin(), address.end(), e.localAddress);
    return e;
}

korvane::platform::ReachedAddress reaching(std::initializer_list<unsigned char> address)
{
    korvane::platform::ReachedAddress reached;
    reached.family = address.size() == 16 ? 6 : 4;
    std::fill(std::begin(reached.bytes), std::end(reached.bytes), 0);
    std::copy(address.begin(), address.end(), reached.bytes);
    return reached;
}

const std::initializer_list<unsigned char> kLoopback4 = {127, 0, 0, 1};
const std::initializer_list<unsigned char> kOtherLoopback4 = {127, 0, 0, 2};
const std::initializer_list<unsigned char> kOtherHost4 = {192, 0, 2, 2};
const std::initializer_list<unsigned char> kAny4 = {0, 0, 0, 0};
const std::initializer_list<unsigned char> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::initializer_list<unsigned char> kAny6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::initializer_list<unsigned char> kMappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

struct AddressCase {
    const char* name;
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    korvane::platform::ReachedAddress reached;
    bool accepted;
};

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
        AddressCase{"AnotherUserBehindRootOnAnotherAddress", {at(kOtherHost4, 0), at(kLoopback4, 3000)}, {},
                    reaching(kLoopback4), false},
        AddressCase{"DaemonOnTheLoopbackAddressBesideAnotherAddress", {at(kOtherHost4, 3000), at(kLoopback4, 2000)},
                    {}, reaching(kLoopback4), true},
        AddressCase{"DaemonOnTheWildcard", {at(kAny4, 2000)}, {}, reaching(kLoopback4), true},
        AddressCase{"AnotherUserOnAnotherLoopbackAddress", {at(kOtherLoopback4, 3000), at(kLoopback4, 1000)}, {},
                    reaching(kLoopback4), true},
        AddressCase{"OnlyAnotherAddressListens", {at(kOtherHost4, 0)}, {}, reaching(kLoopback4), false},
        AddressCase{"AnotherUserOnTheMappedLoopback", {}, {at(kMappedLoopback, 3000)}, reaching(kLoopback4), false},
        AddressCase{"AnotherUserOnTheIpv6WildcardTakesIpv4", {}, {at(kAny6, 3000)}, reaching(kLoopback4), false},
        AddressCase{"MappedClientAddressIsIpv4", {at(kLoopback4, 2000)}, {}, reaching(kMappedLoopback), true},
        AddressCase{"Ipv6ClientIgnoresIpv4Listeners", {at(kAny4, 3000)}, {at(kLoopback6, 1000)},
                    reaching(kLoopback6), true},
        AddressCase{"Ipv6ClientReachedAnotherUser", {at(kAny4, 0)}, {at(kAny6, 3000)}, reaching(kLoopback6), false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(PeerCheck, PassesTheTestsOwnListener)
{
    // This process's real user listens on a loopback port of its own.
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    const auto result = QEL_DravikPeerCheck::check(port);
    EXPECT_TRUE(result.accepted) << result.reason;
    QEL_PlatformSocket::close(listener);
}

}  // namespace
