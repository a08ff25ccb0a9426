/*
 * Finds out which local user holds the client end of an accepted connection and decides whether
 * that user is served. The constructor turns the configured users into a set of ids; check then
 * mirrors the socket's two addresses into the client's view, asks the kernel for that connection,
 * falls back to the socket table, and hands the result to isServed. The lookup and the decision
 * are separate, so either can be used with given values.
 */
#include "dravik/acceptor/qel-peercheck.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-decimal.h"
#include "platform/korvane-socketdiag.h"
#include "platform/korvane-toolrunner.h"
#include "platform/qel-platformsocket.h"

namespace {

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::string word;
    for (char c : text) {
        // With "web, 1001" the comma ends "web", the blank finds an empty word and adds nothing,
        // and "1001" is added after the loop because no separator follows it.
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) {
                result.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        result.push_back(word);
    }
    return result;
}

}  // namespace

QEL_PeerCheck::QEL_PeerCheck(uint32_t ownUid, const std::string& allowedUsers) : mOwnUid(ownUid)
{
    for (const std::string& word : words(allowedUsers)) {
        uint32_t uid = 0;
        // Numbers are tried before names, so a user whose name consists of digits is taken as an
        // id and not looked up.
        if (korvane::platform::parseDecimal32(word, uid)) {
            mAllowed.insert(uid);
            continue;
        }
        korvane::platform::UserIdentity identity;
        if (korvane::platform::lookupUser(word, identity)) {
            mAllowed.insert(identity.uid);
        } else {
            mUnknownNames.push_back(word);
        }
    }
}

QEL_PeerCheck::~QEL_PeerCheck() = default;

bool QEL_PeerCheck::isServed(bool found, uint32_t uid) const
{
    // The found test must come first: an unfilled Result has uid 0, which would otherwise pass as
    // root.
    return found && (uid == mOwnUid || uid == 0 || mAllowed.count(uid) != 0);
}

bool QEL_PeerCheck::peerEntry(const unsigned char* pLocal, uint32_t localLength, const unsigned char* pPeer,
                              uint32_t peerLength, PeerEntry& entry)
{
    int32_t localFamily = 0;
    int32_t peerFamily = 0;
    uint16_t localPort = 0;
    uint16_t peerPort = 0;
    // The sides are swapped on purpose: the daemon's local address becomes the remote one of the
    // entry, and the peer's becomes the local one. Both calls write the one length, which fits
    // both addresses because differing families are refused. On false the entry may be partly
    // filled and must not be used.
    if (!QEL_PlatformSocket::addressParts(pLocal, localLength, &localFamily, entry.remoteAddress, &entry.length,
                                          &localPort) ||
        !QEL_PlatformSocket::addressParts(pPeer, peerLength, &peerFamily, entry.localAddress, &entry.length,
                                          &peerPort) ||
        localFamily != peerFamily) {
        return false;
    }
    entry.family = peerFamily == QEL_PlatformSocket::FAMILY_INET ? 4 : 6;
    // The client end's line: its own address and port first.
    entry.localPort = peerPort;
    // For a daemon on port 5000 and a client on port 40000 the entry has local port 40000 and
    // remote port 5000.
    entry.remotePort = localPort;
    return true;
}

bool QEL_PeerCheck::PeerEntry::matches(const korvane::platform::SocketTableEntry& candidate) const
{
    // The lengths are compared before the bytes, so memcmp never compares addresses of different
    // sizes, and bytes beyond the length play no part.
    return candidate.state == korvane::platform::TCP_STATE_ESTABLISHED && candidate.addressLength() == length &&
           candidate.localPort == localPort && candidate.remotePort == remotePort &&
           std::memcmp(candidate.localAddress, localAddress, length) == 0 &&
           std::memcmp(candidate.remoteAddress, remoteAddress, length) == 0;
}

bool QEL_PeerCheck::findPeerUid(const unsigned char* pLocal, uint32_t localLength, const unsigned char* pPeer,
                                uint32_t peerLength, const std::vector<korvane::platform::SocketTableEntry>& ipv4,
                                const std::vector<korvane::platform::SocketTableEntry>& ipv6, uint32_t& uid)
{
    PeerEntry wanted;
    if (!peerEntry(pLocal, localLength, pPeer, peerLength, wanted)) {
        return false;
    }
    // The first match decides; without one, uid keeps the value the caller gave it.
    for (const korvane::platform::SocketTableEntry& entry : wanted.family == 4 ? ipv4 : ipv6) {
        if (wanted.matches(entry)) {
            uid = entry.uid;
            return true;
        }
    }
    return false;
}

QEL_PeerCheck::Result QEL_PeerCheck::check(QEL_Socket& socket) const
{
    Result result;
    unsigned char local[QEL_PlatformSocket::MAX_ADDRESS_LENGTH] = {};
    unsigned char peer[QEL_PlatformSocket::MAX_ADDRESS_LENGTH] = {};
    uint32_t localLength = 0;
    uint32_t peerLength = 0;
    const QEL_PlatformSocket::Handle handle = socket.getSocketHandle();
    if (QEL_PlatformSocket::localAddress(handle, local, &localLength) != 0 ||
        QEL_PlatformSocket::peerAddress(handle, peer, &peerLength) != 0) {
        // Without both addresses nothing can be looked up, so the result goes back with served
        // still false.
        result.peer.assign(1, '?');
        return result;
    }
    // Filled in before the lookup, so that a refused connection can be named in messages too.
    result.peer = QEL_PlatformSocket::numericHost(peer, peerLength);
    result.peer += " port ";
    result.peer += std::to_string(QEL_PlatformSocket::getPort(peer));
    PeerEntry wanted;
    if (peerEntry(local, localLength, peer, peerLength, wanted)) {
        korvane::platform::SocketTableEntry found;
        // The kernel finds the client's end by its addresses and ports in
        // its hash of connections. Whatever else it answers, the table of
        // the family decides as before, read only up to the entry: each
        // such read walks every connection of the host.
        korvane::platform::SocketTableEntry asked;
        asked.family = wanted.family;
        std::memcpy(asked.localAddress, wanted.localAddress, wanted.length);
        std::memcpy(asked.remoteAddress, wanted.remoteAddress, wanted.length);
        asked.localPort = wanted.localPort;
        asked.remotePort = wanted.remotePort;
        // The answer counts only if it passes the same comparison as a table line, the ESTABLISHED
        // state included.
        if (korvane::platform::querySocketDiagOne(asked, found) == 0 && wanted.matches(found)) {
            result.found = true;
            result.uid = found.uid;
            result.served = isServed(result.found, result.uid);
            return result;
        }
        const int error = korvane::platform::findSocketTableEntry(
            wanted.family, [&](const korvane::platform::SocketTableEntry& entry) { return wanted.matches(entry); },
            found, result.found);
        // A read error is only traced; the decision below still rests on found.
        if (error != 0) {
            QEL_TRACE(DRAVIK_MIN, "socket table unreadable: " << error);
        }
        if (result.found) {
            result.uid = found.uid;
        }
    }
    result.served = isServed(result.found, result.uid);
    return result;
}
