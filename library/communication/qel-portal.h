#pragma once

#include <cstddef>
#include <cstdint>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "library/communication/qel-framedeadline.h"
#include "library/thread/qel-mutex.h"

// The byte stream under every connection. Shared through QEL_CountedPointer
// by its creator, the communicator and the serialisations that use it.
//
// Time-outs are in seconds, 0 meaning no limit. read and write return only
// when exactly the asked number of bytes has moved, or raise.
//
// Threading: one thread may read while another writes. The read lock is held
// by every read, the write lock by every write; both are recursive, so a
// writer that must send several pieces without interleaving (a whole message
// frame) holds the write lock across them (getWriteLock).
class QEL_Portal : public QEL_ConcurrentObject {
public:
    // Directions, for stop: bits, DUPLEX being both.
    static constexpr int32_t CAN_READ = 1;
    static constexpr int32_t CAN_WRITE = 2;
    static constexpr int32_t DUPLEX = 3;

    QEL_Portal();
    ~QEL_Portal() override;
    QEL_Portal(const QEL_Portal&) = delete;
    QEL_Portal& operator=(const QEL_Portal&) = delete;

    virtual void read(void* pBuffer, size_t size, int32_t timeout) = 0;
    // Bytes that have arrived already and wait in the portal, at most size,
    // taken without a platform call or a wait; 0 when none wait or reading
    // is stopped (read then tells why). The base keeps none.
    virtual size_t takeReceived(void* pBuffer, size_t size);
    // As takeReceived, but the bytes taken end with the first one from the
    // from'th on that is stop or otherStop, when one of them is among them:
    // an item that ends at a delimiter is taken in one call, its tag (the
    // from bytes before, which may hold a delimiter) with it.
    virtual size_t takeReceivedThrough(void* pBuffer, size_t size, size_t from, char stop, char otherStop);
    // Exactly size bytes by the deadline. Bytes that have arrived already
    // are taken without a look at the clock: only a read that may have to
    // wait gets the time left, or raises QEL_SocketTimeoutException (with
    // every byte taken) when none is left.
    void readBy(void* pBuffer, size_t size, const QEL_FrameDeadline& deadline);
    // Exactly length bytes, read in chunks of at most 4096 under one read
    // lock; a time-out raises QEL_SocketTimeoutException with every byte
    // collected before it.
    virtual QEL_CString readBytes(size_t length, int32_t timeout);
    virtual void writeBytes(const QEL_CString& text, int32_t timeout);
    virtual void write(const void* pBuffer, size_t size, int32_t timeout) = 0;
    // Ends the directions of how (CAN_READ, CAN_WRITE or DUPLEX).
    virtual void stop(int32_t how) = 0;

    QEL_Mutex* getReadLock() { return &mReadLock; }
    QEL_Mutex* getWriteLock() { return &mWriteLock; }

private:
    QEL_Mutex mReadLock;
    QEL_Mutex mWriteLock;
};
