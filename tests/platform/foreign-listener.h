#pragma once

// A listener of another user on a loopback port, for the tests of the
// clients' check of the daemon's port: a child process that has taken the
// identity of user 65534 listens on a free port and reports how many bytes
// the first connection brought before it ended. Only root can start it.
//
// Threading: one test thread; the child is the listener's own process.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "platform/qel-platformsocket.h"

namespace roadtest {

class ForeignListener {
public:
    static constexpr uid_t kUser = 65534;

    ForeignListener()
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
            QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port) != 0) {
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

    int mReport[2] = {-1, -1};
    pid_t mPid = -1;
    uint16_t mPort = 0;
};

}  // namespace roadtest
