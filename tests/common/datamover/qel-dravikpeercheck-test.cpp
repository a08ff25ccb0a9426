// Who may listen on the daemon's loopback port before a client sends it node
// passwords: root, the user running the client, or the daemon's service
// account.

#include <gtest/gtest.h>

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
