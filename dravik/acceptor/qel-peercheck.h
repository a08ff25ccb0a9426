#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "library/communication/qel-socket.h"
#include "platform/korvane-sockettable.h"

// Decides whether the daemon serves an accepted connection. The daemon
// trusts only local peers whose user it knows: the kernel's table of TCP
// sockets names the user of the client's end of the connection (the entry
// whose local address and port are the peer's and whose remote ones are the
// daemon's socket, in state ESTABLISHED). That user is served when it is the
// daemon's own effective user, root, or one of the allowed users; anything
// else, and a connection without such an entry (a client on another host, a
// connection already gone), is refused.
//
// The allowed users come as one text of names or numeric ids separated by
// commas or blanks. Names are resolved once, when the check is made; a name
// the system does not know is reported through unknownNames and skipped.
//
// Threading: immutable after construction; check may run on any thread.
class QEL_PeerCheck {
public:
    struct Result {
        bool found = false;   // a table entry names the peer's user
        uint32_t uid = 0;     // that user
        bool served = false;  // the decision
        std::string peer;     // the peer's numeric address and port, for messages
    };

    QEL_PeerCheck(uint32_t ownUid, const std::string& allowedUsers);
    virtual ~QEL_PeerCheck();

    // The decision for a peer whose user is known (found) or not.
    bool isServed(bool found, uint32_t uid) const;
    // Looks the peer of the accepted socket up in the system's tables.
    virtual Result check(QEL_Socket& socket) const;

    // The user of the client end of a connection whose daemon end has the
    // local address `local` and the peer address `peer` (socket address
    // bytes), looked up in the given tables; false when no ESTABLISHED entry
    // matches. An IPv4-mapped address is looked up in the IPv4 table.
    static bool findPeerUid(const unsigned char* pLocal, uint32_t localLength, const unsigned char* pPeer,
                            uint32_t peerLength, const std::vector<korvane::platform::SocketTableEntry>& ipv4,
                            const std::vector<korvane::platform::SocketTableEntry>& ipv6, uint32_t& uid);

    const std::set<uint32_t>& getAllowedUids() const { return mAllowed; }
    const std::vector<std::string>& getUnknownNames() const { return mUnknownNames; }

private:
    // The table line of the client end of a connection: its family's table
    // (4 or 6), the client's address and port as local, the daemon's as
    // remote.
    struct PeerEntry {
        int32_t family = 4;
        unsigned char localAddress[16] = {};
        unsigned char remoteAddress[16] = {};
        uint32_t length = 0;
        uint16_t localPort = 0;
        uint16_t remotePort = 0;

        bool matches(const korvane::platform::SocketTableEntry& candidate) const;
    };
    // False when the two addresses cannot be read or are of two families.
    static bool peerEntry(const unsigned char* pLocal, uint32_t localLength, const unsigned char* pPeer,
                          uint32_t peerLength, PeerEntry& entry);

    uint32_t mOwnUid;
    std::set<uint32_t> mAllowed;
    std::vector<std::string> mUnknownNames;
};
