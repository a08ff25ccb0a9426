#pragma once

// A listener of another user on a loopback port or on an address of one of
// this host's interfaces, for the tests of the clients' check of the
// daemon's port: a child process that has taken the identity of user 65534
// listens on a free port and reports how many bytes the first connection
// brought before it ended. Only root can start it.
//
// Threading: one test thread; the child is the listener's own process.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/qel-platformsocket.h"

namespace roadtest {

// The numeric text of the first address of this host's interfaces in the
// family (AF_INET, AF_INET6) that is neither a loopback nor a link-local
// one; empty when there is none.
inline std::string hostInterfaceAddress(int family)
{
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0) {
        return std::string();
    }
    std::string found;
    for (const ifaddrs* pEntry = pList; pEntry != nullptr && found.empty(); pEntry = pEntry->ifa_next) {
        if (pEntry->ifa_addr == nullptr || pEntry->ifa_addr->sa_family != family) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            const in_addr& address = reinterpret_cast<const sockaddr_in*>(pEntry->ifa_addr)->sin_addr;
            if ((ntohl(address.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &address, text, sizeof text)) {
                found = text;
            }
        } else {
            const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(pEntry->ifa_addr)->sin6_addr;
            if (!IN6_IS_ADDR_LOOPBACK(&address) && !IN6_IS_ADDR_LINKLOCAL(&address) &&
                !IN6_IS_ADDR_V4MAPPED(&address) && ::inet_ntop(AF_INET6, &address, text, sizeof text)) {
                found = text;
            }
        }
    }
    ::freeifaddrs(pList);
    return found;
}

class ForeignListener {
public:
    static constexpr uid_t kUser = 65534;

    // On the IPv4 loopback address, or on the numeric address given.
    explicit ForeignListener(std::string address = std::string()) : mAddress(std::move(address))
    {
        if (::pipe(mReport) != 0) {
            return;
        }
        mPid = ::fork();
        if (mPid == 0) {
            ::close(mReport[0]);
            serve();
        }
        ::close(mReport[1]);
        if (mPid > 0 && ::read(mReport[0], &mPort, sizeof mPort) != static_cast<ssize_t>(sizeof mPort)) {
            mPort = 0;
        }
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;
    ~ForeignListener()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
        ::close(mReport[0]);
    }
    uint16_t port() const { return mPort; }
    // Once the client has ended: the bytes it sent, or -1 when it never
    // connected (the limit only ends a child left waiting).
    long received()
    {
        pollfd ready{mReport[0], POLLIN, 0};
        uint32_t count = 0;
        if (::poll(&ready, 1, 30000) != 1 || ::read(mReport[0], &count, sizeof count) != sizeof count) {
            return -1;
        }
        return static_cast<long>(count);
    }

private:
    [[noreturn]] void serve()
    {
        QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
        uint16_t port = 0;
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0 ||
            (mAddress.empty() ? QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port)
                              : listenOn(mAddress, listener, port)) != 0) {
            ::_exit(3);
        }
        if (::write(mReport[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
            ::_exit(4);
        }
        QEL_PlatformSocket::Handle connection = QEL_PlatformSocket::INVALID_HANDLE;
        unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH];
        uint32_t length = sizeof address;
        if (QEL_PlatformSocket::accept(listener, &connection, address, &length) != 0) {
            ::_exit(5);
        }
        char buffer[4096];
        size_t got = 0;
        QEL_PlatformSocket::receive(connection, buffer, sizeof buffer, &got);
        const uint32_t count = static_cast<uint32_t>(got);
        ::_exit(::write(mReport[1], &count, sizeof count) == sizeof count ? 0 : 6);
    }

    static int listenOn(const std::string& address, QEL_PlatformSocket::Handle& listener, uint16_t& port)
    {
        sockaddr_storage storage{};
        socklen_t length = 0;
        int family = AF_INET;
        if (::inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
            reinterpret_cast<sockaddr_in*>(&storage)->sin_family = AF_INET;
            length = sizeof(sockaddr_in);
        } else if (::inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) == 1) {
            reinterpret_cast<sockaddr_in6*>(&storage)->sin6_family = AF_INET6;
            family = AF_INET6;
            length = sizeof(sockaddr_in6);
        } else {
            return EINVAL;
        }
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            return errno;
        }
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
        listener = fd;
        return 0;
    }

    std::string mAddress;
    int mReport[2] = {-1, -1};
    pid_t mPid = -1;
    uint16_t mPort = 0;
};

}  // namespace roadtest
