// The kernel's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6) read
// into plain records: who owns which local and remote address and port, and
// in which state. It tells a local peer's user from its connection alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

// The kernel's numbers of the TCP states that matter here.
inline constexpr int32_t TCP_STATE_ESTABLISHED = 1;
inline constexpr int32_t TCP_STATE_TIME_WAIT = 6;
inline constexpr int32_t TCP_STATE_LISTEN = 10;

// One line of the table. Addresses are in network byte order: 4 bytes for
// the IPv4 table, 16 for the IPv6 table (an IPv4-mapped address stays as the
// kernel shows it there).
struct SocketTableEntry {
    int32_t family = 4;  // 4 or 6, the table it came from
    unsigned char localAddress[16] = {};
    uint16_t localPort = 0;
    unsigned char remoteAddress[16] = {};
    uint16_t remotePort = 0;
    int32_t state = 0;
    uint32_t uid = 0;

    uint32_t addressLength() const { return family == 6 ? 16u : 4u; }
};

// Reads one data line of the table of the given family (4 or 6):
//   "  1: 0100007F:0CEA 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 ..."
// The kernel writes each address as 32-bit words in hexadecimal, each word
// the host-order value of four network-order bytes. False for the heading
// line and for any line that is not of that form.
bool parseSocketTableLine(std::string_view line, int32_t family, SocketTableEntry& entry);

// Every line of a table's text that parses; with listenAndEstablishedOnly only
// the entries in state LISTEN or ESTABLISHED.
std::vector<SocketTableEntry> parseSocketTable(std::string_view text, int32_t family, bool listenAndEstablishedOnly);

// The system's LISTEN and ESTABLISHED entries of the family: asked of the
// kernel's socket diagnostics (korvane-socketdiag.h), and where that cannot
// be had read from its table (4: /proc/net/tcp, 6: /proc/net/tcp6). A system
// without IPv6 has no tcp6 table: that reads as an empty table. Returns 0 or
// the errno. The readers below take the same two ways.
int readSocketTable(int32_t family, std::vector<SocketTableEntry>& entries);

// The same from the text table alone, what the readers fall back on.
int readSocketTableText(int32_t family, std::vector<SocketTableEntry>& entries);

// Takes the complete lines from the front of `pending` (a piece of a table's
// text as it arrives) and appends their LISTEN entries; lines that do not
// parse, such as the heading, are passed over. True once a line in another
// state was taken: the kernel lists every listening socket before any other,
// so the table holds no listener beyond it.
bool takeListenerLines(std::string& pending, int32_t family, std::vector<SocketTableEntry>& entries);

// Takes the system's LISTEN and ESTABLISHED entries of the family until
// `wanted` accepts one, which `found` then holds, or they end. The text table
// is read in pieces, each made by walking on through the kernel's hash of
// connections, so an entry found early spares the walk of the rest. Returns
// 0 or the errno (as readSocketTable); `isFound` tells whether one was.
int findSocketTableEntry(int32_t family, const std::function<bool(const SocketTableEntry&)>& wanted,
                         SocketTableEntry& found, bool& isFound);

// The system's listening sockets of the family. The kernel's diagnostics
// answer from its table of listeners alone; of the text table only the head
// is read, up to the first entry of another state, though making even that
// head may walk the kernel's hash of every connection (milliseconds on a
// large host). Errors as readSocketTable.
int readSocketListeners(int32_t family, std::vector<SocketTableEntry>& entries);

// An address a client reached, in network order: family 4 with four bytes,
// or 6 with sixteen. By default the IPv4 loopback address.
struct ReachedAddress {
    int32_t family = 4;
    unsigned char bytes[16] = {127, 0, 0, 1};
};

// The address itself, or for an IPv4 address mapped into IPv6
// (::ffff:a.b.c.d) the IPv4 address it maps.
ReachedAddress unmapped(const ReachedAddress& reached);

// Whether the LISTEN entry of the port could have taken a connection to the
// address: it listens on that address or on its family's wildcard. Another
// user may listen on the same port at another address of this host, and
// that listener never sees the client. An IPv4 address mapped into IPv6 is
// the IPv4 address; an IPv6 listener on the wildcard or on the mapped
// address counts for IPv4 too, since its entry does not tell whether it
// refuses IPv4.
bool takesConnectionTo(const SocketTableEntry& entry, uint16_t port, const ReachedAddress& reached);

// The tables a check of the port's listener needs. For an IPv4 address the
// IPv4 listeners, and when none of them takes the address the IPv6 ones
// (the kernel lets no IPv6 listener take IPv4 on a port that an IPv4
// listener of the address holds); for an IPv6 address the IPv6 listeners.
// Only when no listener found takes the address, both whole tables (should
// a kernel list in another order). Returns 0 or the errno of the IPv4
// table; an error of the IPv6 table goes to ipv6Error.
int readListenerTables(uint16_t port, const ReachedAddress& reached, std::vector<SocketTableEntry>& ipv4,
                       std::vector<SocketTableEntry>& ipv6, int& ipv6Error);

}  // namespace korvane::platform
