#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // The address and port of the peer address a client's connection
    // reached; false when it is not an internet address.
    static bool reachedBy(const void* pPeerAddress, uint32_t length, korvane::platform::ReachedAddress& reached,
                          uint16_t& port);
    // The whole check on this system.
    static korvane::platform::DaemonPeerResult check(
        uint16_t port, const korvane::platform::ReachedAddress& reached = korvane::platform::ReachedAddress());
};
