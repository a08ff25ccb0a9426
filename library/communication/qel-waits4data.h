#pragma once

#include <atomic>
#include <cstdint>

#include "library/thread/qel-mutex.h"
#include "platform/qel-platformsocket.h"

// Owns a socket handle and does what needs the handle itself: the readiness
// waits, the shutdown and the close. A wait lasts at most half a second (an
// exceptional condition is polled for 500 microseconds), so that callers can
// look at their own state between slices.
//
// Threading: the handle and the valid flag change under the waiter's mutex;
// dataWaiting reads the flag without it, since a wait must not hold up a
// close from another thread.
class QEL_Waits4Data {
public:
    static constexpr int32_t READ = 1;
    static constexpr int32_t WRITE = 2;
    static constexpr int32_t EXCEPTION = 4;

    QEL_Waits4Data();
    // Closes a handle that is still valid; a failure is traced as ignored.
    virtual ~QEL_Waits4Data();
    QEL_Waits4Data(const QEL_Waits4Data&) = delete;
    QEL_Waits4Data& operator=(const QEL_Waits4Data&) = delete;

    void setSocket(QEL_PlatformSocket::Handle handle);
    QEL_PlatformSocket::Handle getSocket() const { return mHandle.load(); }

    // True when the socket became ready in the slice. A mode other than READ,
    // WRITE or EXCEPTION raises QEL_IllegalParameterException VQM9206E; no
    // handle, QEL_IllegalStateException VQM9211E.
    bool dataWaiting(int32_t mode);
    // how: QEL_PlatformSocket::SHUTDOWN_RECEIVE, _SEND or _BOTH. Nothing
    // without a valid handle; a failure raises QEL_ErrnoException.
    void shutdown(int32_t how);
    // Closes the handle once; later calls do nothing.
    virtual void close();

private:
    QEL_Mutex mMutex;
    std::atomic<QEL_PlatformSocket::Handle> mHandle;  // written under mMutex
    std::atomic<bool> mValid;                         // written under mMutex
};
