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
            const bool allowed =
                std::find(allowedUids.begin(), allowedUids.end(), entry.uid) != allowedUids.end();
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

DaemonPeerResult checkDaemonListener(uint16_t port, uint32_t accountUid,
                                     const std::vector<SocketTableEntry>& ipv4,
                                     const std::vector<SocketTableEntry>& ipv6)
{
    DaemonPeerResult result = checkDaemonListener(port, {0, accountUid}, ReachedAddress(), ipv4, ipv6);
    if (!result.accepted && result.listenerFound) {
        result.reason += ", not by the daemon's account (uid " + std::to_string(accountUid) + ")";
    }
    return result;
}

DaemonPeerResult checkDaemonPeer(uint16_t port)
{
    DaemonPeerResult result;
    std::string account;
    const int error = readRegistryString(DAEMON_SERVICE_KEY, "ObjectName", account);
    if (error != 0 || account.empty()) {
        result.reason = std::string("the daemon's service entry names no account (") +
                        (error != 0 ? systemErrorText(error) : std::string("empty")) + ")";
        return result;
    }
    UserIdentity identity;
    if (!lookupUser(account, identity)) {
        result.reason = "the daemon's account \"" + account + "\" is not in the password database";
        return result;
    }
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    int ipv6Error = 0;
    int tableError = readListenerTables(port, ReachedAddress(), ipv4, ipv6, ipv6Error);
    if (tableError == 0) {
        tableError = ipv6Error;
    }
    if (tableError != 0) {
        result.reason = "the socket table cannot be read (" + systemErrorText(tableError) + ")";
        return result;
    }
    return checkDaemonListener(port, identity.uid, ipv4, ipv6);
}

}  // namespace korvane::platform
