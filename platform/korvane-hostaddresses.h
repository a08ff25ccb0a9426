// This host's own network addresses, read from the list of its interfaces
// (getifaddrs), for the clients that may talk only to a daemon of this host:
// a connection to one of them never leaves the host, so the program behind
// it is a local listener whose owner the kernel's socket table names.
//
// Threading: any thread; nothing is kept between calls.
#pragma once

#include <string>
#include <vector>

#include "platform/korvane-sockettable.h"

namespace korvane::platform {

// Every IPv4 and IPv6 address of every interface, whether it is up or not.
// Returns 0 or the errno.
int readHostAddresses(std::vector<ReachedAddress>& addresses);

// Whether a connection to the address stays on this host: a loopback
// address (127.0.0.0/8, ::1), the unspecified address (the kernel connects
// it to the loopback one) or one of the given addresses of this host's
// interfaces. An IPv4 address mapped into IPv6 is the IPv4 address.
bool isHostAddress(const ReachedAddress& address, const std::vector<ReachedAddress>& hostAddresses);

// The numeric text of the address ("192.0.2.2", "fd00::2").
std::string addressText(const ReachedAddress& address);

}  // namespace korvane::platform
