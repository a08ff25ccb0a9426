/*
 * Judges from given socket tables who holds a port. The IPv4 entries are scanned before the IPv6
 * ones, and the first matching entry with a foreign owner ends the scan with a refusal. Acceptance
 * is therefore reached only after both tables have been read to the end.
 */
#include "platform/korvane-daemonpeer.h"

#include <algorithm>

#include "platform/korvane-registry.h"
#include "platform/korvane-servicehost.h"
#include "platform/korvane-toolrunner.h"

namespace korvane::platform {

DaemonPeerResult checkDaemonListener(uint16_t port, const std::vector<uint32_t>& allowedUids,
                                     const ReachedAddress& reached, const std::vector<SocketTableEntry>& ipv4,
                                     const std::vector<SocketTableEntry>& ipv6)
{
    DaemonPeerResult result;
    for (const std::vector<SocketTableEntry>* pTable : {&ipv4, &ipv6}) {
        for (const SocketTableEntry& entry : *pTable) {
            if (!takesConnectionTo(entry, port, reached)) {
                continue;
            }
            const bool allowed = std::find(allowedUids.begin(), allowedUids.end(), entry.uid) != allowedUids.end();
            // Keeps the first owner found unless a foreign one follows: with only uid 0 allowed,
            // owners 0 and then 1001 leave 1001 here, the uid that the reason names.
            if (!result.listenerFound || !allowed) {
                result.listenerUid = entry.uid;
            }
            result.listenerFound = true;
            if (!allowed) {
                result.reason = "port " + std::to_string(port) + " is held by uid " + std::to_string(entry.uid);
                return result;
            }
        }
    }
    if (!result.listenerFound) {
        result.reason = "nothing listens on port " + std::to_string(port);
        return result;
    }
    result.accepted = true;
    return result;
}

}  // namespace korvane::platform
