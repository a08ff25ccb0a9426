#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-portal.h"
#include "library/thread/qel-logwriter.h"

// A portal that collects written bytes in a buffer of fixed size in front of
// another portal and writes them through only when the buffer overflows (or
// is flushed), so that many small records reach the socket in few writes. A
// destruction policy decides what becomes of bytes still buffered at the end:
// the performance records use DestructionWithTimedFlush, which flushes within
// a time limit and logs a failure instead of raising it.
//
// Time limits of writeAtLeast, tryFlush and flush are milliseconds (0: no
// limit); the underlying portal is handed whole seconds, rounded up, so a
// given limit never reaches it as 0. The QEL_Portal operations (write, read)
// keep their seconds.
//
// Threading: writers and flushes hold the portal's write lock for a whole
// write, so the bytes of one write stay together; readers hold the read
// lock. The two sides do not block each other. Both locks are recursive:
// writeAtLeast holds the write lock while it flushes and calls itself.
class QEL_BufferedPortal : public QEL_Portal {
public:
    // The destruction policy: whether and how long to flush when the portal
    // is destroyed, and how a failure of that flush is reported.
    class Mode {
    public:
        // The default log's writer at the time the policy is made; a message
        // without number (-1) means: log the failure's own message.
        explicit Mode(const QEL_MsgString& message);
        virtual ~Mode();
        Mode(const Mode&) = delete;
        Mode& operator=(const Mode&) = delete;

        // Traced, then logged through the policy's writer; never raises.
        virtual void handleFlushProblem(const QEL_Exception& exception);
        virtual uint64_t getFlushTimeLimit() const = 0;
        virtual bool flushesOnDestruction() const = 0;
        virtual bool hasLogWriter() const { return mpcLogWriter != nullptr; }
        // A blocking mode refuses every operation given a time limit (VQM9202E).
        virtual bool isBlocking() const = 0;

    private:
        std::shared_ptr<QEL_LogWriter> mpcLogWriter;
        QEL_MsgString mMessage;
    };

    // Flushes on destruction for at most the limit (milliseconds, not 0:
    // QEL_IllegalStateException VQM9202E); not blocking.
    class DestructionWithTimedFlush : public Mode {
    public:
        DestructionWithTimedFlush(uint64_t timeLimit, const QEL_MsgString& message);
        uint64_t getFlushTimeLimit() const override { return mTimeLimit; }
        bool flushesOnDestruction() const override { return true; }
        bool isBlocking() const override { return false; }

    private:
        uint64_t mTimeLimit;
    };

    // Takes a share of the portal and the policy. QEL_OutOfMemoryException
    // VQM9213E when the buffer cannot be allocated.
    QEL_BufferedPortal(const QEL_CountedPointer<QEL_Portal>& pcPortal, uint64_t bufferSize,
                       std::unique_ptr<Mode> pPolicy);
    // Applies the policy; nothing leaves it.
    ~QEL_BufferedPortal() override;

    // Takes all bytes or raises QEL_SocketTimeoutException with the number
    // taken (those stay buffered). Other failures of the underlying portal
    // pass through; the buffer keeps its bytes.
    void writeAtLeast(const void* pData, uint64_t length, uint64_t timeLimit);
    // The number of bytes written through; the unwritten rest moves to the
    // front of the buffer.
    uint64_t tryFlush(uint64_t timeLimit);
    // Writes out the whole buffer, or raises QEL_SocketTimeoutException
    // (with a limit) or QEL_IllegalStateException VQM9202E (without).
    void flush(uint64_t timeLimit);
    // count bytes of text followed by a terminating zero (pDestination holds
    // count + 1 bytes). Blocks of 1024 bytes are read from the underlying
    // portal with the limit as it is given (its seconds); a zero byte ends
    // what a block contributes.
    void readAtLeast(char* pDestination, uint64_t count, int32_t timeLimit);

    // The portal interface in its seconds.
    void read(void* pBuffer, size_t size, int32_t timeout) override;
    void write(const void* pBuffer, size_t size, int32_t timeout) override;
    void stop(int32_t how) override;

    // Bytes held, under the write lock.
    uint64_t getOffset();

private:
    void refuseTimedWhenBlocking(uint64_t timeLimit, int32_t line) const;
    void collect(char* pDestination, uint64_t count, int32_t timeLimit);

    QEL_CountedPointer<QEL_Portal> mpcPortal;
    uint64_t mBufferSize;
    std::vector<char> mBuffer;  // mBufferSize + 1 bytes; under the write lock
    uint64_t mOffset = 0;       // under the write lock
    std::unique_ptr<Mode> mpPolicy;
    std::string mReadBuffer;          // under the read lock
    uint64_t mReadBufferCurrPos = 0;  // under the read lock
};
