#ifndef KORVANE_PLATFORM_QEL_PLATFORMSOCKET_H
#define KORVANE_PLATFORM_QEL_PLATFORMSOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TCP sockets, readiness waits and name resolution over POSIX sockets, in the
// shape the communication library expects: a socket is a 64-bit handle (-1 for
// none), every call returns 0 or an error number, and a call that would block
// (a receive or send without data or room, a connect still in progress)
// returns WOULD_BLOCK instead of failing. Every send passes MSG_NOSIGNAL, so a
// vanished peer gives EPIPE instead of ending the process. Interrupted system
// calls are repeated here. Every function may be called from any thread.
class QEL_PlatformSocket {
public:
    using Handle = int64_t;
    static constexpr Handle INVALID_HANDLE = -1;

    // The platform's values, for fields that hold them.
    static const int32_t FAMILY_UNSPECIFIED;
    static const int32_t FAMILY_INET;
    static const int32_t FAMILY_INET6;
    static const int32_t TYPE_STREAM;
    static const int32_t PROTOCOL_TCP;
    static const int32_t FLAG_PASSIVE;
    static const int32_t FLAG_CANONICAL_NAME;
    // The error number of a call that would block.
    static const int32_t WOULD_BLOCK;
    // A connection refused by the peer, for callers that tell it apart.
    static const int32_t CONNECTION_REFUSED;
    // The system's largest listen backlog (SOMAXCONN).
    static const int32_t BACKLOG_MAX;

    // Directions of shutdown.
    static constexpr int32_t SHUTDOWN_RECEIVE = 0;
    static constexpr int32_t SHUTDOWN_SEND = 1;
    static constexpr int32_t SHUTDOWN_BOTH = 2;

    // Wait modes; the values are those of the socket waiter.
    static constexpr int32_t WAIT_READ = 1;
    static constexpr int32_t WAIT_WRITE = 2;
    static constexpr int32_t WAIT_EXCEPTION = 4;

    // The largest socket address any entry holds.
    static constexpr uint32_t MAX_ADDRESS_LENGTH = 128;

    // One result of name resolution, copied out of the platform's chain.
    struct AddressEntry {
        int32_t flags = 0;
        int32_t family = 0;
        int32_t socketType = 0;
        int32_t protocol = 0;
        uint32_t length = 0;
        unsigned char address[MAX_ADDRESS_LENGTH] = {};
    };

    // What resolve is asked for.
    struct Hints {
        int32_t flags = 0;
        int32_t family = 0;
        int32_t socketType = 0;
        int32_t protocol = 0;
    };

    // One socket option as read for a trace line.
    struct OptionValue {
        const char* name;
        int32_t result;  // 0 or the error number of the query
        int32_t value;
    };

    // The sockets layer needs no start here; both report the version asked for.
    static int32_t startup(uint16_t requestedVersion, uint16_t* pObtainedVersion);
    static void cleanup();

    static int32_t create(int32_t family, int32_t socketType, int32_t protocol, Handle* pHandle);
    // A non-zero value makes the socket non-blocking, 0 blocking.
    static int32_t setNonBlocking(Handle handle, uint32_t value);
    // WOULD_BLOCK when the connection is under way (EINPROGRESS).
    static int32_t connect(Handle handle, const void* pAddress, uint32_t length);
    // Waits at most the given microseconds for the mode's readiness; an error
    // or hang-up condition counts as ready, so the next call reports it.
    static int32_t waitFor(Handle handle, int32_t mode, int64_t microseconds, bool* pReady);
    static int32_t receive(Handle handle, void* pBuffer, size_t size, size_t* pReceived);
    static int32_t send(Handle handle, const void* pBuffer, size_t size, size_t* pSent);
    static int32_t shutdown(Handle handle, int32_t how);
    static int32_t close(Handle handle);
    // The socket's pending error (SO_ERROR) into *pError.
    static int32_t getPendingError(Handle handle, int32_t* pError);
    // The options worth seeing in a trace of a new socket.
    static std::vector<OptionValue> readOptions(Handle handle);

    // A listening stream socket on the loopback address of the family at the
    // given port (0: any free port); the port bound is stored. For tests and
    // local tools: the daemon's listener resolves its own addresses.
    static int32_t listenLoopback(int32_t family, uint16_t port, Handle* pHandle, uint16_t* pPort);
    // Waits for and accepts one connection; the peer's address bytes go into
    // the buffer (MAX_ADDRESS_LENGTH bytes) and their count into *pLength.
    static int32_t accept(Handle listener, Handle* pHandle, unsigned char* pAddress, uint32_t* pLength);

    // The parts of a listening socket, for the daemon's acceptor.
    static int32_t bind(Handle handle, const void* pAddress, uint32_t length);
    static int32_t listen(Handle handle, int32_t backlog);
    // SO_REUSEADDR, so a new listener binds a port whose old connections
    // still linger in TIME_WAIT.
    static int32_t setReuseAddress(Handle handle, bool on);
    // IPV6_V6ONLY, so an IPv6 socket leaves the port's IPv4 address to an
    // IPv4 socket of its own.
    static int32_t setIpv6Only(Handle handle, bool on);
    // One accept on a non-blocking listener. WOULD_BLOCK when no connection
    // is pending, when the pending one was reset before it was taken
    // (ECONNABORTED), or when a signal interrupted the call: in each case the
    // caller waits for the next connection. Other errors (EMFILE, ENFILE,
    // ENOMEM, ...) come back as they are.
    static int32_t acceptPending(Handle listener, Handle* pHandle, unsigned char* pAddress, uint32_t* pLength);
    // The socket's own address (getsockname) and its peer's (getpeername)
    // into a buffer of MAX_ADDRESS_LENGTH bytes.
    static int32_t localAddress(Handle handle, unsigned char* pAddress, uint32_t* pLength);
    static int32_t peerAddress(Handle handle, unsigned char* pAddress, uint32_t* pLength);
    // The 4 (IPv4) or 16 (IPv6) address bytes of an address in network order,
    // its family and its port; false for another family. An IPv4-mapped IPv6
    // address (::ffff:a.b.c.d) is given as the IPv4 address it maps.
    static bool addressParts(const void* pAddress, uint32_t length, int32_t* pFamily, unsigned char bytes[16],
                             uint32_t* pByteCount, uint16_t* pPort);
    // Numeric text of an address ("127.0.0.1", "::1").
    static std::string numericHost(const void* pAddress, uint32_t length);

    // Name resolution. Host or service may be null (not given). Returns 0 or
    // the resolution's own error code, whose text resolutionErrorText gives.
    static int32_t resolve(const char* pHost, const char* pService, const Hints& hints,
                           std::vector<AddressEntry>& entries, std::string& canonicalName);
    static std::string resolutionErrorText(int32_t code);
    // The host text for an address; the result code of the lookup.
    static int32_t nameInfo(const void* pAddress, uint32_t length, std::string& host);
    // The port of an IPv4 or IPv6 address in host byte order.
    static uint16_t getPort(const void* pAddress);
    // The family stored in the first 16-bit word of an address.
    static int32_t getFamily(const void* pAddress);
    // Resolves a name as IPv4 stream address. Returns the resolution's code;
    // on success the family of the first result and, when it is IPv4, its
    // dotted text.
    static int32_t firstIpv4Address(const char* pName, int32_t* pFamily, std::string& dotted);

    QEL_PlatformSocket() = delete;
};

#endif
