/*
 * Connects to the daemon and hands the connection out only if its far end is on this host and the
 * listening port belongs to an allowed user. The path starts in connect, which tests the resolved
 * addresses, opens the connection and then tests the address really reached. That second test goes
 * on to the port's listener, whose owner is compared with root, the calling user and the daemon's
 * service account. Verdicts travel as result objects with a reason, and connect alone turns a
 * refusal into an exception.
 */
#include "common/datamover/qel-dravikpeercheck.h"

#include "library/base/qel-application.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-inetaddress.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-socket.h"
#include "platform/korvane-hostaddresses.h"
#include "platform/korvane-registry.h"
#include "platform/qel-platformsocket.h"
#include "platform/korvane-toolrunner.h"

using korvane::platform::DaemonPeerResult;
using korvane::platform::ReachedAddress;
using korvane::platform::SocketTableEntry;

namespace {

// Splits a raw socket address into bytes, family and port. On false the caller must not use the
// outputs, since family has not been set.
bool reachedAddress(const void* pAddress, uint32_t length, ReachedAddress& reached, uint16_t& port)
{
    int32_t family = 0;
    uint32_t count = 0;
    if (!QEL_PlatformSocket::addressParts(pAddress, length, &family, reached.bytes, &count, &port)) {
        return false;
    }
    // The number of address bytes decides: 4 gives family 4, any other count 6.
    reached.family = count == 4 ? 4 : 6;
    return true;
}

}  // namespace

// Takes the reader as a function so that the interfaces are queried only when the first decision,
// made with an empty list, was a refusal.
DaemonPeerResult QEL_DravikPeerCheck::decideOnThisHost(
    const ReachedAddress& address, const std::function<int(std::vector<ReachedAddress>&)>& readHostAddresses)
{
    // Decided without the interfaces when it is one of the addresses every
    // host has.
    DaemonPeerResult result = decideAddress(address, {});
    if (result.accepted) {
        return result;
    }
    std::vector<ReachedAddress> hostAddresses;
    const int error = readHostAddresses(hostAddresses);
    if (error != 0) {
        // The result still holds the refusal from the first decision; only its reason is replaced,
        // so an unreadable address list never leads to acceptance.
        result.reason = "this host's addresses cannot be read (error " + std::to_string(error) + ")";
        return result;
    }
    return decideAddress(address, hostAddresses);
}

// Works only on the values passed in. A negative accountUid means the account is unknown: with
// ownUid 1000, an accountUid of 205 allows 0, 1000 and 205, while -1 allows only 0 and 1000.
DaemonPeerResult QEL_DravikPeerCheck::decide(uint16_t port, uint32_t ownUid, int64_t accountUid,
                                             const std::vector<SocketTableEntry>& ipv4,
                                             const std::vector<SocketTableEntry>& ipv6, const ReachedAddress& reached)
{
    std::vector<uint32_t> allowed{0, ownUid};
    if (accountUid >= 0) {
        allowed.push_back(static_cast<uint32_t>(accountUid));
    }
    DaemonPeerResult result = korvane::platform::checkDaemonListener(port, allowed, reached, ipv4, ipv6);
    // Names the owner only if a listener was found; otherwise listenerUid says nothing useful and
    // the reason from checkDaemonListener stays.
    if (!result.accepted && result.listenerFound) {
        result.reason = "port " + std::to_string(port) + " is held by uid " + std::to_string(result.listenerUid) +
                        ", neither root, this user (uid " + std::to_string(ownUid) + ") nor the daemon's account";
    }
    return result;
}

DaemonPeerResult QEL_DravikPeerCheck::decideAddress(const ReachedAddress& address,
                                                    const std::vector<ReachedAddress>& hostAddresses)
{
    DaemonPeerResult result;
    if (korvane::platform::isHostAddress(address, hostAddresses)) {
        result.accepted = true;
        return result;
    }
    // Reached with accepted untouched, so a refusal depends on a new result starting out as not
    // accepted.
    result.reason = korvane::platform::addressText(korvane::platform::unmapped(address)) +
                    " is not an address of this host, and the daemon runs on this host";
    return result;
}

// One address outside this host is enough to refuse: a name that gives a local and a foreign
// address fails, whatever their order. Entries of another kind are skipped, and if no entry can be
// read the initial reason stands.
DaemonPeerResult QEL_DravikPeerCheck::checkTarget(const QEL_InetAddress& target)
{
    DaemonPeerResult result;
    result.reason = "the name gives no address";
    for (const QEL_PlatformSocket::AddressEntry& entry : target.getEntries()) {
        ReachedAddress address;
        uint16_t port = 0;
        if (!reachedAddress(entry.address, entry.length, address, port)) {
            continue;
        }
        result = decideOnThisHost(address, korvane::platform::readHostAddresses);
        if (!result.accepted) {
            return result;
        }
    }
    return result;
}

DaemonPeerResult QEL_DravikPeerCheck::checkConnection(const QEL_Portal& portal)
{
    ReachedAddress reached;
    uint16_t port = 0;
    const QEL_Socket* pSocket = dynamic_cast<const QEL_Socket*>(&portal);
    // A portal that is not a socket gives a null pointer in the cast above and is refused, as is a
    // socket without a peer address.
    if (pSocket == nullptr || pSocket->getPeerAddress() == nullptr) {
        DaemonPeerResult unknown;
        unknown.reason = "the connection tells no address";
        return unknown;
    }
    const QEL_InetSocketAddr address(pSocket->getPeerAddress()->getAddress(), pSocket->getPeerAddress()->getLength());
    if (!reachedAddress(address.getAddress(), address.getLength(), reached, port)) {
        DaemonPeerResult unknown;
        unknown.reason = "the connection's address is of another kind";
        return unknown;
    }
    const DaemonPeerResult local = decideOnThisHost(reached, korvane::platform::readHostAddresses);
    if (!local.accepted) {
        return local;
    }
    // Uses the port taken from the peer's address, not the text given to connect.
    return check(port, reached);
}

DaemonPeerResult QEL_DravikPeerCheck::check(uint16_t port, const ReachedAddress& reached)
{
    // Stays -1 when ObjectName is missing or empty or names no known user. The check then goes on
    // with root and the calling user alone.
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

QEL_CountedPointer<QEL_Portal> QEL_DravikPeerCheck::connect(QEL_ClientSocketFactory& factory, const QEL_CString& port,
                                                            const QEL_CString& host)
{
    // An empty host means loopback for the connection, while the error text shows this host's own
    // name: port 5000 appears there as 5000@ followed by that name.
    const QEL_CString target = host.isEmpty() ? QEL_CString("127.0.0.1") : host;
    // Always throws, so the code after a call to it runs only for an accepted verdict.
    const auto refuse = [&](const DaemonPeerResult& verdict) {
        const QEL_CString where = port + "@" + (host.isEmpty() ? QEL_Application::getHostName() : host);
        throw QEL_Exception(QEL_MsgString(2001, "VQM2001E", "Dravik", where.data(), verdict.reason.c_str()));
    };
    // Refused before a connection is tried: another host gets nothing,
    // not even the connection, and an unreachable one keeps no one waiting.
    {
        const QEL_OnlyPointer<QEL_InetAddress> pTarget(new QEL_InetAddress(QEL_InetAddress::CLIENT, 0, port, target));
        const DaemonPeerResult verdict = checkTarget(*pTarget);
        if (!verdict.accepted) {
            refuse(verdict);
        }
    }
    // The name is resolved again for the connection; what decides is the
    // address the connection reached.
    QEL_CountedPointer<QEL_Portal> portal = factory.mConnect(port, target, 0);
    const DaemonPeerResult verdict = checkConnection(*portal);
    if (!verdict.accepted) {
        // Stopped before the exception leaves, so a refused connection is not left running.
        portal->stop(2);
        refuse(verdict);
    }
    return portal;
}
