/*
 * Collects the addresses of this host's interfaces and decides whether a given address leads back
 * to this host. The caller reads the list first and passes it to the check, which makes no system
 * call itself. Both sides go through unmapped before they are compared, so an IPv4 address and its
 * IPv6-mapped form count as equal. Family 4 uses the first four bytes of an address, any other
 * family all sixteen.
 */
#include "platform/korvane-hostaddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace korvane::platform {

namespace {

bool sameAddress(const ReachedAddress& a, const ReachedAddress& b)
{
    // The family is compared first, so the length chosen from one address holds for both.
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == 4 ? 4 : 16) == 0;
}

bool allZero(const ReachedAddress& address)
{
    const size_t length = address.family == 4 ? 4 : 16;
    for (size_t i = 0; i < length; ++i) {
        if (address.bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int readHostAddresses(std::vector<ReachedAddress>& addresses)
{
    addresses.clear();
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0) {
        return errno;
    }
    for (const ifaddrs* pEntry = pList; pEntry != nullptr; pEntry = pEntry->ifa_next) {
        // getifaddrs may list an interface without an address.
        if (pEntry->ifa_addr == nullptr) {
            continue;
        }
        ReachedAddress address;
        // Clears the twelve bytes that an IPv4 address leaves unused.
        std::memset(address.bytes, 0, sizeof address.bytes);
        if (pEntry->ifa_addr->sa_family == AF_INET) {
            const auto* pInet = reinterpret_cast<const sockaddr_in*>(pEntry->ifa_addr);
            address.family = 4;
            std::memcpy(address.bytes, &pInet->sin_addr, 4);
        } else if (pEntry->ifa_addr->sa_family == AF_INET6) {
            const auto* pInet6 = reinterpret_cast<const sockaddr_in6*>(pEntry->ifa_addr);
            address.family = 6;
            std::memcpy(address.bytes, &pInet6->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(unmapped(address));
    }
    ::freeifaddrs(pList);
    return 0;
}

bool isHostAddress(const ReachedAddress& address, const std::vector<ReachedAddress>& hostAddresses)
{
    const ReachedAddress plain = unmapped(address);
    if (allZero(plain)) {
        return true;
    }
    if (plain.family == 4 && plain.bytes[0] == 127) {
        return true;
    }
    if (plain.family == 6) {
        static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::memcmp(plain.bytes, kLoopback6, 16) == 0) {
            return true;
        }
    }
    for (const ReachedAddress& own : hostAddresses) {
        // The list may come from elsewhere than readHostAddresses, so its entries are unmapped
        // here too.
        if (sameAddress(plain, unmapped(own))) {
            return true;
        }
    }
    return false;
}

std::string addressText(const ReachedAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const int family = address.family == 4 ? AF_INET : AF_INET6;
    if (::inet_ntop(family, address.bytes, text, sizeof text) == nullptr) {
        return std::string("?");
    }
    return std::string(text);
}

}  // namespace korvane::platform
