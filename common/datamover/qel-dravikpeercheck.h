#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/communication/qel-portal.h"
#include "platform/korvane-daemonpeer.h"
#include "platform/korvane-sockettable.h"

class QEL_ClientSocketFactory;
class QEL_InetAddress;

// Decides whether the program that a client (trevle or morsk) reached is the
// daemon of this host, before the client sends it anything. The daemon runs
// on this host: an address that is not one of this host's (loopback or an
// interface's) is refused before it is connected. Behind any address of this
// host the listener must belong to root, to the user running the client (a
// daemon in console mode), or to the account that the daemon's service
// entry names ("ObjectName"); the owner comes from the kernel's socket table.
//
// Threading: any thread; nothing is kept between calls.
class QEL_DravikPeerCheck {
public:
    // The decision on given tables for a client that reached the address;
    // accountUid < 0 when no service account is known.
    static korvane::platform::DaemonPeerResult decide(
        uint16_t port, uint32_t ownUid, int64_t accountUid,
        const std::vector<korvane::platform::SocketTableEntry>& ipv4,
        const std::vector<korvane::platform::SocketTableEntry>& ipv6,
        const korvane::platform::ReachedAddress& reached = korvane::platform::ReachedAddress());
    // The decision on an address a client is about to reach or has reached,
    // given this host's interface addresses: refused unless it is this
    // host's.
    static korvane::platform::DaemonPeerResult decideAddress(
        const korvane::platform::ReachedAddress& address,
        const std::vector<korvane::platform::ReachedAddress>& hostAddresses);
    // The same with this host's addresses taken from the reader (0 or an
    // error number), which is asked only for an address that is not a
    // loopback or the unspecified one (every host's own): a client that
    // reaches 127.0.0.1 reads no interface list.
    static korvane::platform::DaemonPeerResult decideOnThisHost(
        const korvane::platform::ReachedAddress& address,
        const std::function<int(std::vector<korvane::platform::ReachedAddress>&)>& readHostAddresses);
    // Whether every address that the target resolved to is this host's.
    static korvane::platform::DaemonPeerResult checkTarget(const QEL_InetAddress& target);
    // Whether the client may talk to the listener its connection reached:
    // the address reached must be this host's and its listener must pass
    // check. A connection that tells no address is refused.
    static korvane::platform::DaemonPeerResult checkConnection(const QEL_Portal& portal);
    // The owner check of the port's listener behind the reached address.
    static korvane::platform::DaemonPeerResult check(
        uint16_t port, const korvane::platform::ReachedAddress& reached = korvane::platform::ReachedAddress());

    // The connection to the daemon at port (a number or a service name) on
    // host (empty: this host, reached at 127.0.0.1), made through the
    // factory once checkTarget passed and kept once checkConnection passed.
    // A refusal raises QEL_Exception VQM2001E with "Dravik", port "@" host
    // (for an empty one this host's name as QEL_Application gives it) and
    // the reason; a failed resolution or connection raises what the
    // factory raises.
    static QEL_CountedPointer<QEL_Portal> connect(QEL_ClientSocketFactory& factory, const QEL_CString& port,
                                                  const QEL_CString& host);
};
