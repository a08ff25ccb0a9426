// Tells a client whether the program listening on the daemon's port is the
// daemon: the kernel's socket table names the user that owns the listening
// socket, and the daemon's service entry names the account the daemon runs
// under ("ObjectName" of "SYSTEM\CurrentControlSet\Services\Dravik"). A
// listener of that account's uid, or of root, is the daemon; any other user
// could have taken the port to read what a client sends.
//
// Threading: any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/korvane-sockettable.h"

namespace korvane::platform {

// The service key whose "ObjectName" names the daemon's account.
inline constexpr const char* DAEMON_SERVICE_KEY = "SYSTEM\\CurrentControlSet\\Services\\Dravik";

struct DaemonPeerResult {
    bool accepted = false;
    bool listenerFound = false;  // a LISTEN entry of the port exists
    uint32_t listenerUid = 0;    // its owner, when found
    std::string reason;          // why it was refused, for the caller's message
};

// The decision on given tables: every LISTEN entry of the port (IPv4 and
// IPv6 tables) that could have taken the client's connection to the reached
// address must belong to one of the allowed users; there must be one. An
// entry in another state, or listening on another address, never counts.
DaemonPeerResult checkDaemonListener(uint16_t port, const std::vector<uint32_t>& allowedUids,
                                     const ReachedAddress& reached, const std::vector<SocketTableEntry>& ipv4,
                                     const std::vector<SocketTableEntry>& ipv6);

}  // namespace korvane::platform
