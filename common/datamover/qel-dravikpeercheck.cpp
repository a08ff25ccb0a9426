#include "common/datamover/qel-dravikpeercheck.h"

#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-socket.h"
#include "platform/korvane-registry.h"
#include "platform/qel-platformsocket.h"
#include "platform/korvane-toolrunner.h"

using korvane::platform::DaemonPeerResult;
using korvane::platform::SocketTableEntry;

DaemonPeerResult QEL_DravikPeerCheck::decide(uint16_t port, uint32_t ownUid, int64_t accountUid,
                                             const std::vector<SocketTableEntry>& ipv4,
                                             const std::vector<SocketTableEntry>& ipv6,
                                             const korvane::platform::ReachedAddress& reached)
{
    std::vector<uint32_t> allowed{0, ownUid};
    if (accountUid >= 0) {
        allowed.push_back(static_cast<uint32_t>(accountUid));
    }
    DaemonPeerResult result = korvane::platform::checkDaemonListener(port, allowed, reached, ipv4, ipv6);
    if (!result.accepted && result.listenerFound) {
        result.reason = "port " + std::to_string(port) + " is held by uid " + std::to_string(result.listenerUid) +
                        ", neither root, this user (uid " + std::to_string(ownUid) + ") nor the daemon's account";
    }
    return result;
}

DaemonPeerResult QEL_DravikPeerCheck::checkConnection(const QEL_Portal& portal, bool namedLocal, uint16_t namedPort)
{
    bool local = namedLocal;
    uint16_t port = namedPort;
    korvane::platform::ReachedAddress reached;
    const QEL_Socket* pSocket = dynamic_cast<const QEL_Socket*>(&portal);
    if (pSocket != nullptr && pSocket->getPeerAddress() != nullptr) {
        const QEL_InetSocketAddr address(pSocket->getPeerAddress()->getAddress(),
                                         pSocket->getPeerAddress()->getLength());
        int32_t family = 0;
        uint32_t count = 0;
        if (QEL_PlatformSocket::addressParts(address.getAddress(), address.getLength(), &family, reached.bytes, &count,
                                             &port)) {
            reached.family = count == 4 ? 4 : 6;
        }
        local = local || address.isLoopback();
    }
    if (!local) {
        DaemonPeerResult remote;
        remote.accepted = true;
        return remote;
    }
    return check(port, reached);
}

DaemonPeerResult QEL_DravikPeerCheck::check(uint16_t port, const korvane::platform::ReachedAddress& reached)
{
    int64_t accountUid = -1;
    std::string account;
    if (korvane::platform::readRegistryString(korvane::platform::DAEMON_SERVICE_KEY, "ObjectName", account) == 0 &&
        !account.empty()) {
        korvane::platform::UserIdentity identity;
        if (korvane::platform::lookupUser(account, identity)) {
            accountUid = identity.uid;
        }
    }
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    // An error of the IPv6 table is left aside: a kernel without IPv6 has
    // no table for it, and the IPv4 one decides.
    int ipv6Error = 0;
    const int error = korvane::platform::readListenerTables(port, reached, ipv4, ipv6, ipv6Error);
    if (error != 0) {
        DaemonPeerResult result;
        result.reason = "the socket table cannot be read (error " + std::to_string(error) + ")";
        return result;
    }
    return decide(port, korvane::platform::realUserId(), accountUid, ipv4, ipv6, reached);
}
