#pragma once

#include <cstdint>

#include "library/base/qel-concurrentobject.h"
#include "platform/qel-platformsocket.h"

class QEL_SocketAddr;

// Creates socket handles in the blocking mode the environment chooses:
// VORN_SOCKETFLAGS, when set to a non-empty value, is the argument of the
// non-blocking switch (its leading digits; no digits read as 0), else 1. So
// sockets are non-blocking unless the variable reads as 0.
//
// Threading: a factory is used by one thread at a time.
class QEL_SocketFactory : public QEL_ConcurrentObject {
public:
    QEL_SocketFactory();
    ~QEL_SocketFactory() override;
    QEL_SocketFactory(const QEL_SocketFactory&) = delete;
    QEL_SocketFactory& operator=(const QEL_SocketFactory&) = delete;

    // A socket of the address's family and type, protocol 0, in the chosen
    // mode. A failure raises QEL_ErrnoException; no handle is left open.
    virtual QEL_PlatformSocket::Handle createSocket(const QEL_SocketAddr& address);
    virtual void setSocketMode(QEL_PlatformSocket::Handle handle);

    uint32_t getSocketMode() const { return mSocketMode; }
    bool isSocketModeFromEnvironment() const { return mFromEnvironment; }

private:
    uint32_t mSocketMode;
    bool mFromEnvironment;
};
