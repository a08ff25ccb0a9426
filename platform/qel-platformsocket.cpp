/*
 * Turns POSIX socket and resolver calls into static functions that keep no state between calls: a
 * result goes out through a pointer or reference, and a failure comes back as the return value. A
 * client takes an address from resolve, then calls create, setNonBlocking and connect; on
 * WOULD_BLOCK it waits for writability with waitFor and reads the outcome with getPendingError. A
 * listener calls create, sets its options, then bind and listen, and takes connections with
 * acceptPending. Addresses travel as raw bytes with a length, which addressParts, getPort and
 * getFamily pick apart. The caller owns each handle it receives until it passes it to close.
 */
#include "platform/qel-platformsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Defined here rather than in the header, so users of the class get the platform's values without
// including its socket headers.
const int32_t QEL_PlatformSocket::FAMILY_UNSPECIFIED = AF_UNSPEC;
const int32_t QEL_PlatformSocket::FAMILY_INET = AF_INET;
const int32_t QEL_PlatformSocket::FAMILY_INET6 = AF_INET6;
const int32_t QEL_PlatformSocket::TYPE_STREAM = SOCK_STREAM;
const int32_t QEL_PlatformSocket::PROTOCOL_TCP = IPPROTO_TCP;
const int32_t QEL_PlatformSocket::FLAG_PASSIVE = AI_PASSIVE;
const int32_t QEL_PlatformSocket::FLAG_CANONICAL_NAME = AI_CANONNAME;
const int32_t QEL_PlatformSocket::WOULD_BLOCK = EWOULDBLOCK;
const int32_t QEL_PlatformSocket::CONNECTION_REFUSED = ECONNREFUSED;
const int32_t QEL_PlatformSocket::BACKLOG_MAX = SOMAXCONN;

namespace {

// Narrows the 64-bit handle back to the descriptor it was made from. INVALID_HANDLE stays -1,
// which calls such as recv and send refuse with EBADF.
int fd(QEL_PlatformSocket::Handle handle)
{
    return static_cast<int>(handle);
}

// EAGAIN and EWOULDBLOCK are one number on Linux, but POSIX lets them differ, so both are tested.
// EINPROGRESS is what a non-blocking connect gives while the handshake runs. An error of 0 yields
// false, which acceptPending relies on.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

// The programs talk in small requests and answers: with Nagle's algorithm a
// message written in parts waits for the peer's delayed acknowledgement
// (tens of milliseconds per exchange). A socket that is not TCP refuses the
// option, which changes nothing.
void sendWithoutDelay(int s)
{
    int one = 1;
    (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int32_t QEL_PlatformSocket::startup(uint16_t requestedVersion, uint16_t* pObtainedVersion)
{
    *pObtainedVersion = requestedVersion;
    return 0;
}

void QEL_PlatformSocket::cleanup() {}

int32_t QEL_PlatformSocket::create(int32_t family, int32_t socketType, int32_t protocol, Handle* pHandle)
{
    // SOCK_CLOEXEC is set in the same call that makes the descriptor, so no other thread can start
    // a program in between that would inherit it.
    const int s = ::socket(family, socketType | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        *pHandle = INVALID_HANDLE;
        return errno;
    }
    *pHandle = s;
    return 0;
}

int32_t QEL_PlatformSocket::setNonBlocking(Handle handle, uint32_t value)
{
    // FIONBIO reads an int, and any non-zero value counts as on, so 256 becomes 1. It changes just
    // the non-blocking flag and leaves the descriptor's other flags alone.
    int argument = value != 0 ? 1 : 0;
    return ::ioctl(fd(handle), FIONBIO, &argument) == 0 ? 0 : errno;
}

int32_t QEL_PlatformSocket::connect(Handle handle, const void* pAddress, uint32_t length)
{
    // Set before the connection exists, so it already holds for the first bytes sent. Its result
    // is ignored, and errno is read only after the connect below.
    sendWithoutDelay(fd(handle));
    if (::connect(fd(handle), static_cast<const sockaddr*>(pAddress), length) == 0) {
        return 0;
    }
    // An interrupted connect goes on in the background, like one in progress.
    if (wouldBlock(errno) || errno == EINTR) {
        // The attempt is still running: wait with WAIT_WRITE, then ask getPendingError whether it
        // succeeded. Writability alone does not tell, because a refused connection also ends the
        // wait.
        return WOULD_BLOCK;
    }
    return errno;
}

int32_t QEL_PlatformSocket::waitFor(Handle handle, int32_t mode, int64_t microseconds, bool* pReady)
{
    pollfd entry{};
    entry.fd = fd(handle);
    // The mode is compared as a whole, not as bits, so one call waits for one condition. A value
    // other than WAIT_READ or WAIT_WRITE waits for exceptional data (POLLPRI).
    entry.events = mode == WAIT_READ ? POLLIN : mode == WAIT_WRITE ? POLLOUT : POLLPRI;
    // poll counts milliseconds; a shorter wait still waits one.
    const int milliseconds = static_cast<int>((microseconds + 999) / 1000);
    int result;
    do {
        result = ::poll(&entry, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    // Running out of time is not an error: poll then gives 0, and the function returns 0 with
    // *pReady false. POLLERR, POLLHUP and POLLNVAL are reported by poll without being asked for,
    // hence their place in the test below.
    if (result < 0) {
        *pReady = false;
        return errno;
    }
    *pReady = result > 0 && (entry.revents & (entry.events | POLLERR | POLLHUP | POLLNVAL)) != 0;
    return 0;
}

// A return of 0 with *pReceived at 0 means, for a non-zero size, that the peer has closed its
// sending side. "No data yet" is WOULD_BLOCK instead, so callers must look at both results.
int32_t QEL_PlatformSocket::receive(Handle handle, void* pBuffer, size_t size, size_t* pReceived)
{
    ssize_t result;
    do {
        result = ::recv(fd(handle), pBuffer, size, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        *pReceived = 0;
        return wouldBlock(errno) ? WOULD_BLOCK : errno;
    }
    *pReceived = static_cast<size_t>(result);
    return 0;
}

// May take fewer bytes than given when the send buffer fills: of 10000 bytes perhaps 4000 are
// counted in *pSent, and the caller sends the rest from that offset.
int32_t QEL_PlatformSocket::send(Handle handle, const void* pBuffer, size_t size, size_t* pSent)
{
    ssize_t result;
    do {
        result = ::send(fd(handle), pBuffer, size, MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        *pSent = 0;
        return wouldBlock(errno) ? WOULD_BLOCK : errno;
    }
    *pSent = static_cast<size_t>(result);
    return 0;
}

int32_t QEL_PlatformSocket::shutdown(Handle handle, int32_t how)
{
    // A value other than SHUTDOWN_RECEIVE and SHUTDOWN_SEND shuts both directions. The descriptor
    // stays open afterwards and still needs close.
    const int direction = how == SHUTDOWN_RECEIVE ? SHUT_RD : how == SHUTDOWN_SEND ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd(handle), direction) == 0) {
        return 0;
    }
    // The peer went first: the direction is down all the same.
    return errno == ENOTCONN ? 0 : errno;
}

// The system may give the same number to the next descriptor opened by any thread, so the handle
// must not be used once this has been called.
int32_t QEL_PlatformSocket::close(Handle handle)
{
    // Not repeated on EINTR: the descriptor is gone either way on this system.
    if (::close(fd(handle)) == 0 || errno == EINTR) {
        return 0;
    }
    return errno;
}

// The return value tells whether the query worked, *pError what happened to the socket. Reading
// SO_ERROR also clears it, so a second call no longer sees the same error and the caller has to
// keep the first answer.
int32_t QEL_PlatformSocket::getPendingError(Handle handle, int32_t* pError)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        *pError = 0;
        return errno;
    }
    *pError = error;
    return 0;
}

// A failed query does not stop the others: its entry carries the error number beside the value 0.
// A socket that is not TCP, for example, fails just the TCP_NODELAY entry.
std::vector<QEL_PlatformSocket::OptionValue> QEL_PlatformSocket::readOptions(Handle handle)
{
    struct Query {
        const char* name;
        int level;
        int option;
    };
    // The names are string literals and live as long as the program, so the returned entries can
    // hold bare pointers to them.
    static const Query queries[] = {
        {"SO_DEBUG", SOL_SOCKET, SO_DEBUG},         {"SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR},
        {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE}, {"SO_DONTROUTE", SOL_SOCKET, SO_DONTROUTE},
        {"SO_OOBINLINE", SOL_SOCKET, SO_OOBINLINE}, {"SO_ACCEPTCONN", SOL_SOCKET, SO_ACCEPTCONN},
        {"SO_TYPE", SOL_SOCKET, SO_TYPE},           {"SO_RCVBUF", SOL_SOCKET, SO_RCVBUF},
        {"SO_SNDBUF", SOL_SOCKET, SO_SNDBUF},       {"TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY},
    };
    std::vector<OptionValue> values;
    for (const Query& query : queries) {
        int value = 0;
        socklen_t length = sizeof value;
        const int result = ::getsockopt(fd(handle), query.level, query.option, &value, &length);
        values.push_back(OptionValue{query.name, result == 0 ? 0 : errno, value});
    }
    // SO_LINGER fills a structure rather than an int, so it cannot go through the table. Its two
    // fields become two entries that share one query result.
    linger lingerValue{};
    socklen_t length = sizeof lingerValue;
    const int result = ::getsockopt(fd(handle), SOL_SOCKET, SO_LINGER, &lingerValue, &length);
    values.push_back(OptionValue{"SO_LINGER.l_onoff", result == 0 ? 0 : errno, lingerValue.l_onoff});
    values.push_back(OptionValue{"SO_LINGER.l_linger", result == 0 ? 0 : errno, lingerValue.l_linger});
    return values;
}

int32_t QEL_PlatformSocket::listenLoopback(int32_t family, uint16_t port, Handle* pHandle, uint16_t* pPort)
{
    *pHandle = INVALID_HANDLE;
    const int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return errno;
    }
    // Both options must be set before bind, which is where the system checks whether the address
    // is free.
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length;
    // Only AF_INET6 takes this branch; the IPv4 address is built for every other family that
    // socket accepted.
    if (family == AF_INET6) {
        auto* p6 = reinterpret_cast<sockaddr_in6*>(&address);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = htons(port);
        p6->sin6_addr = in6addr_loopback;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        length = sizeof(sockaddr_in6);
    } else {
        auto* p4 = reinterpret_cast<sockaddr_in*>(&address);
        p4->sin_family = AF_INET;
        p4->sin_port = htons(port);
        p4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    // The order matters: after a bind to port 0 the system has picked a free port, and getsockname
    // overwrites the address with it, so that getPort below finds the real number. The first call
    // that fails ends the chain and leaves its errno.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first because close may overwrite errno. On this path *pHandle remains
        // INVALID_HANDLE and *pPort is not written.
        const int error = errno;
        ::close(s);
        return error;
    }
    *pPort = getPort(&address);
    *pHandle = s;
    return 0;
}

namespace {

// One accept4 call; the errno of a failure.
int acceptOnce(int listener, QEL_PlatformSocket::Handle* pHandle, unsigned char* pAddress, uint32_t* pLength)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // On Linux the new socket does not inherit the listener's non-blocking mode. It starts out
    // blocking until setNonBlocking is called on it.
    const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (s < 0) {
        *pHandle = QEL_PlatformSocket::INVALID_HANDLE;
        *pLength = 0;
        return errno;
    }
    // The caller's buffer holds MAX_ADDRESS_LENGTH bytes, so the copy is capped there. *pLength
    // reports the bytes copied, such as 16 for an IPv4 peer.
    const uint32_t copied =
        length < QEL_PlatformSocket::MAX_ADDRESS_LENGTH ? length : QEL_PlatformSocket::MAX_ADDRESS_LENGTH;
    std::memcpy(pAddress, &address, copied);
    *pLength = copied;
    *pHandle = s;
    sendWithoutDelay(s);
    return 0;
}

// Shared by localAddress and peerAddress, which differ only in the system call. A failure sets
// *pLength to 0 and leaves the address buffer untouched; asking for the peer of an unconnected
// socket gives ENOTCONN.
int32_t socketName(bool peer, QEL_PlatformSocket::Handle handle, unsigned char* pAddress, uint32_t* pLength)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd(handle), reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd(handle), reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) {
        *pLength = 0;
        return errno;
    }
    const uint32_t copied =
        length < QEL_PlatformSocket::MAX_ADDRESS_LENGTH ? length : QEL_PlatformSocket::MAX_ADDRESS_LENGTH;
    std::memcpy(pAddress, &address, copied);
    *pLength = copied;
    return 0;
}

int32_t setFlag(QEL_PlatformSocket::Handle handle, int level, int option, bool on)
{
    const int value = on ? 1 : 0;
    return ::setsockopt(fd(handle), level, option, &value, sizeof value) == 0 ? 0 : errno;
}

}  // namespace

int32_t QEL_PlatformSocket::accept(Handle listener, Handle* pHandle, unsigned char* pAddress, uint32_t* pLength)
{
    int error;
    // Repeats only after a signal. On a non-blocking listener with nothing pending, the error of
    // accept4 comes back at once, and so does ECONNABORTED, which acceptPending would report as
    // WOULD_BLOCK.
    do {
        error = acceptOnce(fd(listener), pHandle, pAddress, pLength);
    } while (error == EINTR);
    return error;
}

int32_t QEL_PlatformSocket::acceptPending(Handle listener, Handle* pHandle, unsigned char* pAddress, uint32_t* pLength)
{
    const int error = acceptOnce(fd(listener), pHandle, pAddress, pLength);
    if (wouldBlock(error) || error == ECONNABORTED || error == EINTR) {
        return WOULD_BLOCK;
    }
    return error;
}

// setReuseAddress and setIpv6Only have to come before this call to affect the binding.
int32_t QEL_PlatformSocket::bind(Handle handle, const void* pAddress, uint32_t length)
{
    return ::bind(fd(handle), static_cast<const sockaddr*>(pAddress), length) == 0 ? 0 : errno;
}

int32_t QEL_PlatformSocket::listen(Handle handle, int32_t backlog)
{
    return ::listen(fd(handle), backlog) == 0 ? 0 : errno;
}

int32_t QEL_PlatformSocket::setReuseAddress(Handle handle, bool on)
{
    return setFlag(handle, SOL_SOCKET, SO_REUSEADDR, on);
}

int32_t QEL_PlatformSocket::setIpv6Only(Handle handle, bool on)
{
    return setFlag(handle, IPPROTO_IPV6, IPV6_V6ONLY, on);
}

int32_t QEL_PlatformSocket::localAddress(Handle handle, unsigned char* pAddress, uint32_t* pLength)
{
    return socketName(false, handle, pAddress, pLength);
}

int32_t QEL_PlatformSocket::peerAddress(Handle handle, unsigned char* pAddress, uint32_t* pLength)
{
    return socketName(true, handle, pAddress, pLength);
}

bool QEL_PlatformSocket::addressParts(const void* pAddress, uint32_t length, int32_t* pFamily, unsigned char bytes[16],
                                      uint32_t* pByteCount, uint16_t* pPort)
{
    // The length is checked before the family is read, and again for the full structure below, so
    // a truncated address yields false instead of a read past its end. On false none of the
    // outputs is written.
    const int32_t family = length >= sizeof(sa_family_t) ? getFamily(pAddress) : AF_UNSPEC;
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in address{};
        // Copied into a local structure because the caller's bytes need not be aligned for one.
        std::memcpy(&address, pAddress, sizeof address);
        std::memcpy(bytes, &address.sin_addr, 4);
        *pFamily = AF_INET;
        *pByteCount = 4;
        *pPort = ntohs(address.sin_port);
        return true;
    }
    if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 address{};
        std::memcpy(&address, pAddress, sizeof address);
        *pPort = ntohs(address.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&address.sin6_addr)) {
            std::memcpy(bytes, reinterpret_cast<const unsigned char*>(&address.sin6_addr) + 12, 4);
            *pFamily = AF_INET;
            *pByteCount = 4;
            return true;
        }
        std::memcpy(bytes, &address.sin6_addr, 16);
        *pFamily = AF_INET6;
        *pByteCount = 16;
        return true;
    }
    return false;
}

// NI_NUMERICHOST keeps this from asking a name server, unlike nameInfo. An address that cannot be
// converted gives an empty string.
std::string QEL_PlatformSocket::numericHost(const void* pAddress, uint32_t length)
{
    char buffer[NI_MAXHOST] = {};
    if (::getnameinfo(static_cast<const sockaddr*>(pAddress), length, buffer, sizeof buffer, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        return std::string();
    }
    return buffer;
}

// Results are appended to entries, which is not cleared first. On failure neither entries nor
// canonicalName is changed, and canonicalName also stays as it was when the resolver supplies no
// name.
int32_t QEL_PlatformSocket::resolve(const char* pHost, const char* pService, const Hints& hints,
                                    std::vector<AddressEntry>& entries, std::string& canonicalName)
{
    addrinfo request{};
    request.ai_flags = hints.flags;
    request.ai_family = hints.family;
    request.ai_socktype = hints.socketType;
    request.ai_protocol = hints.protocol;
    // The resolver takes a number above the port range modulo 65536, so
    // "99999" would reach port 34463: a port nobody named.
    if (pService != nullptr && *pService != '\0' && pService[std::strspn(pService, "0123456789")] == '\0') {
        // Leading zeros do not count towards the length: "00080" leaves "80" and passes. More than
        // five remaining digits are refused before strtoul, so the conversion cannot overflow.
        // Service names such as "http" skip this check.
        const char* pSignificant = pService + std::strspn(pService, "0");
        if (std::strlen(pSignificant) > 5 || std::strtoul(pSignificant, nullptr, 10) > 65535) {
            return EAI_SERVICE;
        }
    }
    addrinfo* pResult = nullptr;
    const int result = ::getaddrinfo(pHost, pService, &request, &pResult);
    if (result != 0) {
        // EAI_SYSTEM only says that the cause is in errno, so errno is returned in its place, as
        // the positive code resolutionErrorText expects.
        return result == EAI_SYSTEM ? errno : result;
    }
    // The resolver puts the canonical name on the first entry of the chain only, and only when
    // FLAG_CANONICAL_NAME was asked for.
    if (pResult != nullptr && pResult->ai_canonname != nullptr) {
        canonicalName = pResult->ai_canonname;
    }
    for (const addrinfo* p = pResult; p != nullptr; p = p->ai_next) {
        AddressEntry entry;
        entry.flags = p->ai_flags;
        entry.family = p->ai_family;
        entry.socketType = p->ai_socktype;
        entry.protocol = p->ai_protocol;
        entry.length = p->ai_addrlen;
        // A longer address is left for the caller to refuse by its length.
        std::memcpy(entry.address, p->ai_addr, p->ai_addrlen < MAX_ADDRESS_LENGTH ? p->ai_addrlen : MAX_ADDRESS_LENGTH);
        entries.push_back(entry);
    }
    ::freeaddrinfo(pResult);
    return 0;
}

std::string QEL_PlatformSocket::resolutionErrorText(int32_t code)
{
    // Positive codes came from the system (EAI_SYSTEM), negative ones are the
    // resolver's own.
    if (code > 0) {
        return std::strerror(code);
    }
    return ::gai_strerror(code);
}

// Without NI_NAMEREQD an address that has no name still succeeds with its numeric text. The lookup
// may ask a name server and so block the calling thread.
int32_t QEL_PlatformSocket::nameInfo(const void* pAddress, uint32_t length, std::string& host)
{
    char buffer[256] = {};
    const int result =
        ::getnameinfo(static_cast<const sockaddr*>(pAddress), length, buffer, sizeof buffer, nullptr, 0, 0);
    host = result == 0 ? buffer : "";
    return result;
}

uint16_t QEL_PlatformSocket::getPort(const void* pAddress)
{
    // sin_port and sin6_port share their place behind the family.
    uint16_t port;
    // The port is stored in network order: bytes 0x1F 0x90 become 8080. The caller must pass at
    // least the four bytes that hold family and port, since no length is checked.
    std::memcpy(&port, static_cast<const unsigned char*>(pAddress) + offsetof(sockaddr_in, sin_port), sizeof port);
    return ntohs(port);
}

int32_t QEL_PlatformSocket::getFamily(const void* pAddress)
{
    sa_family_t family;
    std::memcpy(&family, pAddress, sizeof family);
    return family;
}

int32_t QEL_PlatformSocket::firstIpv4Address(const char* pName, int32_t* pFamily, std::string& dotted)
{
    addrinfo request{};
    request.ai_family = AF_INET;
    // Fixing the socket type keeps the resolver from listing the same address once per type.
    request.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    const int result = ::getaddrinfo(pName, nullptr, &request, &pResult);
    if (result != 0) {
        return result == EAI_SYSTEM ? errno : result;
    }
    *pFamily = pResult->ai_family;
    if (pResult->ai_family == AF_INET) {
        char buffer[INET_ADDRSTRLEN] = {};
        const auto* p4 = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr);
        if (::inet_ntop(AF_INET, &p4->sin_addr, buffer, sizeof buffer) != nullptr) {
            dotted = buffer;
        }
    }
    ::freeaddrinfo(pResult);
    return 0;
}
