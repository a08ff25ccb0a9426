#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-socketaddr.h"
#include "library/communication/qel-waits4data.h"
#include "library/thread/qel-mutex.h"
#include "platform/qel-platformsocket.h"

// The portal of this system: a TCP socket read and written in loops that wait
// for readiness in half-second slices, so that a stop from another thread or
// a time-out takes effect within one slice. The sockets are non-blocking
// unless the environment asks otherwise (QEL_SocketFactory), so no platform
// call here blocks beyond a slice.
//
// State: CAN_READ and CAN_WRITE bits (a new socket is DUPLEX), 0 when both
// directions are stopped, CLOSED once the handle is closed.
//
// A message is read in items of a few bytes each; reads take them from one
// receive of what has arrived (up to 16 KiB) instead of a platform call per
// item, so bytes the peer sent may wait in the socket object rather than in
// the kernel: only read takes them, a readiness wait (dataWaiting) or
// receiveOnce does not see them.
//
// Threading: reads hold the read lock and writes the write lock for their
// whole loop; a single receive or send takes its lock again. mState is
// written only under mStateLock and read without it (every read of a message
// looks at it, and a lock for each made the lock the larger part of a small
// read). stop takes only the state lock, so any
// thread can stop a socket while a loop runs; close takes the read lock, the
// write lock and the state lock, in this order. The pending-error query runs
// under mOptionLock.
class QEL_Socket : public QEL_Portal {
public:
    static constexpr int32_t CLOSED = 4;

    // Takes ownership of the peer address (may be null); the waiter takes the
    // handle.
    QEL_Socket(QEL_PlatformSocket::Handle handle, QEL_SocketAddr* pPeerAddress);
    // Closes the socket; failures are traced as ignored.
    ~QEL_Socket() override;

    // A state without CAN_READ, before or during the loop: QEL_InterruptedException.
    // The peer closing the connection: QEL_InterruptedException ("premature eof").
    // Out of time: QEL_SocketTimeoutException with the bytes received, which
    // stay in the buffer. A platform failure: QEL_ErrnoException.
    void read(void* pBuffer, size_t size, int32_t timeout) override;
    // What the last receive brought beyond the reads before, under the read
    // lock; nothing of the kernel's.
    size_t takeReceived(void* pBuffer, size_t size) override;
    size_t takeReceivedThrough(void* pBuffer, size_t size, size_t from, char stop, char otherStop) override;
    QEL_CString readBytes(size_t length, int32_t timeout) override;
    void write(const void* pBuffer, size_t size, int32_t timeout) override;
    // Removes the directions of how and shuts them down. When this call took
    // the last direction away the socket closes itself; a failure of that
    // close is traced as ignored. how without CAN_READ or CAN_WRITE raises
    // QEL_IllegalParameterException VQM9206E.
    void stop(int32_t how) override;
    // Stops both directions and closes the handle; nothing on a closed socket.
    virtual void close();
    // One platform receive or send; 0 when it would block.
    virtual size_t receiveOnce(void* pBuffer, size_t size);
    virtual size_t sendOnce(const void* pBuffer, size_t size);

    int32_t getState();
    QEL_PlatformSocket::Handle getSocketHandle() const { return mWaiter.getSocket(); }
    void setSocketHandle(QEL_PlatformSocket::Handle handle) { mWaiter.setSocket(handle); }
    bool dataWaiting(int32_t mode) { return mWaiter.dataWaiting(mode); }
    // SO_ERROR of the socket; a failing query raises QEL_ErrnoException.
    int32_t getPendingError();
    const QEL_SocketAddr* getPeerAddress() const { return mpPeerAddress.get(); }

private:
    // Bytes for a read: what an earlier receive brought beyond its read
    // first, else one receive. A read smaller than the read-ahead receives
    // what is there up to the read-ahead's size and keeps the rest; 0 when
    // nothing is there. Caller holds the read lock.
    size_t receiveForRead(char* pBuffer, size_t size);
    // Up to size bytes of the read-ahead. Caller holds the read lock.
    size_t takeAhead(void* pBuffer, size_t size);
    void traceOptions();

    QEL_Mutex mStateLock;
    QEL_Mutex mOptionLock;
    QEL_Waits4Data mWaiter;
    QEL_OnlyPointer<QEL_SocketAddr> mpLocalAddress;  // never set by this system
    QEL_OnlyPointer<QEL_SocketAddr> mpPeerAddress;
    std::atomic<int32_t> mState;  // written under mStateLock
    // Received bytes no read has taken yet: mReadAhead[mAheadStart,
    // mAheadEnd). Guarded by the read lock.
    std::vector<char> mReadAhead;
    size_t mAheadStart = 0;
    size_t mAheadEnd = 0;
};
