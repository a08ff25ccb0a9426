#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/communication/qel-portal.h"
#include "platform/korvane-daemonpeer.h"
#include "platform/korvane-sockettable.h"

// Decides whether the program listening on the loopback port that a client
// (trevle or morsk) reached is the daemon, before the client sends it
// anything: the listener must belong to root, to the user running the
// client (a daemon in console mode), or to the account that the daemon's
// service entry names ("ObjectName"). The owner comes from the kernel's
// socket table; a remote daemon named by the profile is not checked.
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
    // Whether the client may talk to the listener its connection reached.
    // A listener on one of this host's loopback addresses, or any listener
    // when the client named this host itself (namedLocal), must pass check;
    // a remote daemon named by the profile is not checked. namedPort is the
    // port checked when the connection tells none.
    static korvane::platform::DaemonPeerResult checkConnection(const QEL_Portal& portal, bool namedLocal,
                                                               uint16_t namedPort);
    // The whole check on this system.
    static korvane::platform::DaemonPeerResult check(
        uint16_t port, const korvane::platform::ReachedAddress& reached = korvane::platform::ReachedAddress());
};
