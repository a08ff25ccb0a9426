// The kernel's TCP sockets asked over its socket-diagnostics netlink: the
// same records as /proc/net/tcp (see korvane-sockettable.h) for a choice of
// states. The kernel answers a question for listeners from its table of
// listeners alone, and one for connections without the per-read restarts
// of the text table, where a read of the text table's head walks the whole
// hash of connections (milliseconds on a large host, however few sockets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/korvane-sockettable.h"

namespace korvane::platform {

// The state bit of a kernel TCP state number, for the states argument.
constexpr uint32_t socketStateBit(int32_t state)
{
    return 1u << static_cast<uint32_t>(state);
}

// What one datagram of the kernel's answer held.
enum class SocketDiagStep {
    MORE,     // records, and the answer goes on in the next datagram
    DONE,     // the answer's end
    STOPPED,  // take accepted a record; the rest is not wanted
    FAILED,   // the kernel's error, or a message that does not parse
};

// Reads one datagram of the kernel's answer to the question with the given
// sequence number about sockets of the family (4 or 6), handing each socket
// record to take until it returns true. Messages of another sequence are
// passed over; an error message, a record shorter than its header says or
// of another family fails, with the kernel's errno or EPROTO in error.
SocketDiagStep readSocketDiagAnswer(const void* pData, size_t size, uint32_t sequence, int32_t family,
                                    const std::function<bool(const SocketTableEntry&)>& take, int& error);

// Asks the kernel for the TCP sockets of the family (4 or 6) in the states
// whose bits are set (socketStateBit) and hands each to take until it returns
// true. Only the kernel's own answer is read (a datagram from any other
// sender is dropped). Returns 0 or the errno: EINVAL for another family,
// whatever keeps the question from being asked or answered (no such netlink
// on this system, a refusal, an answer cut short); take may have seen some
// records then.
int querySocketDiag(int32_t family, uint32_t states, const std::function<bool(const SocketTableEntry&)>& take);

// Asks the kernel for the one TCP socket of wanted's family whose local and
// remote addresses and ports are wanted's (its state and user are not
// looked at): the kernel looks it up in its hash of connections instead of
// walking every socket. Returns 0 with the kernel's record in found, ENOENT
// when the kernel knows no such socket, or another errno as querySocketDiag
// (EPROTO also for an answer that is not one record of the family).
int querySocketDiagOne(const SocketTableEntry& wanted, SocketTableEntry& found);

}  // namespace korvane::platform
