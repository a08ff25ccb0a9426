/*
 * Gathers written bytes in a fixed buffer and passes them to the underlying portal when a write
 * reaches the buffer's size, on a flush, or at destruction if the policy asks for it. The public
 * writes end in writeAtLeast, which relies on tryFlush to empty the buffer and to keep what a
 * timed-out write left over. mOffset counts the bytes waiting at the front of the buffer. Reading
 * is a separate path with its own lock, in which surplus text of a block waits for the next call.
 */
#include "dravik/acceptor/qel-bufferedportal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

constexpr size_t kReadBlock = 1024;

[[noreturn]] void raiseIllegalState(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
}

// The underlying portal counts whole seconds: a given limit is rounded up, so
// it never becomes 0, which would mean no limit at all.
int32_t toSeconds(uint64_t milliseconds)
{
    if (milliseconds == 0) {
        return 0;
    }
    // Examples: 1 gives 1, 1500 gives 2 and 2000 stays 2; results beyond the int32_t range are
    // capped.
    const uint64_t seconds = (milliseconds + 999) / 1000;
    return seconds > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(seconds);
}

uint64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// ---- destruction policies ------------------------------------------------------

QEL_BufferedPortal::Mode::Mode(const QEL_MsgString& message)
    : mpcLogWriter(QEL_DefaultLog::getWriter()),
      mMessage(message)
{}

QEL_BufferedPortal::Mode::~Mode() = default;

void QEL_BufferedPortal::Mode::handleFlushProblem(const QEL_Exception& exception)
{
    const QEL_MsgString problem = exception.getMsgString();
    QEL_TRACE(COMM_MIN, "QEL_BufferedPortal::DestructionBehavior::handleFlushProblem()");
    QEL_TRACE(COMM_MIN, "Problem flushing buffer during destruction: " << problem.toAscii().data());
    if (!hasLogWriter()) {
        return;
    }
    try {
        // A message given with the policy replaces the failure's own text in the log; the trace
        // above has the failure's text in either case.
        mpcLogWriter->log(mMessage.getNumber() == -1 ? problem : mMessage);
    } catch (const QEL_Exception& logProblem) {
        QEL_TRACE(COMM_MIN, "Problem logging error: " << logProblem.getMsgString().toAscii().data());
    } catch (...) {
        QEL_TRACE(COMM_MIN, "Problem logging error: unknown exception");
    }
}

QEL_BufferedPortal::DestructionWithTimedFlush::DestructionWithTimedFlush(uint64_t timeLimit,
                                                                         const QEL_MsgString& message)
    : Mode(message),
      mTimeLimit(timeLimit)
{
    QEL_TRACE(COMM_MAX, "QEL_BufferedPortal::DestructionWithTimedFlush: " << timeLimit);
    // A limit of 0 means no limit to flush, so accepting it here would let a destructor wait
    // without bound on a peer that does not read.
    if (timeLimit == 0) {
        raiseIllegalState(__LINE__);
    }
}

// ---- the portal --------------------------------------------------------------------

QEL_BufferedPortal::QEL_BufferedPortal(const QEL_CountedPointer<QEL_Portal>& pcPortal, uint64_t bufferSize,
                                       std::unique_ptr<Mode> pPolicy)
    : mpcPortal(pcPortal),
      mBufferSize(bufferSize),
      mpPolicy(std::move(pPolicy))
{
    QEL_TRACE(SOCKET_DATA, "QEL_BufferedPortal::QEL_BufferedPortal(bufferSize = " << bufferSize << ")");
    try {
        // The largest size_t value would wrap to 0 when 1 is added below; it is reported as a
        // failed allocation instead.
        if (bufferSize >= std::numeric_limits<size_t>::max()) {
            throw std::bad_alloc();
        }
        mBuffer.resize(size_t(bufferSize) + 1);
    } catch (const std::bad_alloc&) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
}

QEL_BufferedPortal::~QEL_BufferedPortal()
{
    if (mpPolicy == nullptr || !mpPolicy->flushesOnDestruction()) {
        return;
    }
    // An exception that leaves a destructor ends the process. The inner block therefore hands the
    // failure to the policy, and the outer one catches what a policy raises while reporting it.
    try {
        try {
            flush(mpPolicy->getFlushTimeLimit());
        } catch (const QEL_Exception& problem) {
            mpPolicy->handleFlushProblem(problem);
        } catch (...) {
            mpPolicy->handleFlushProblem(QEL_UnknownException(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "Unknown exception.")));
        }
    } catch (...) {
        // The policy's own report failed as well; a destructor ends quietly.
        QEL_TRACE(COMM_MIN, "Problem flushing buffer during destruction: not reported");
    }
}

void QEL_BufferedPortal::refuseTimedWhenBlocking(uint64_t timeLimit, int32_t line) const
{
    // A limit of 0 passes in every mode, and a portal without a policy accepts any limit.
    if (timeLimit != 0 && mpPolicy != nullptr && mpPolicy->isBlocking()) {
        raiseIllegalState(line);
    }
}

uint64_t QEL_BufferedPortal::getOffset()
{
    QEL_MutexLock lock(getWriteLock());
    return mOffset;
}

void QEL_BufferedPortal::writeAtLeast(const void* pData, uint64_t length, uint64_t timeLimit)
{
    QEL_MutexLock lock(getWriteLock());
    refuseTimedWhenBlocking(timeLimit, __LINE__);
    QEL_TRACE(SOCKET_DATA, "QEL_BufferedPortal::writeAtLeast: buffer=" << pData << ", len=" << length);
    const char* pNext = static_cast<const char*>(pData);
    const uint64_t startLength = length;
    bool flushed = false;
    for (;;) {
        if (length == 0) {
            return;
        }
        // The comparison is strict, so a write that exactly fills the buffer is flushed at once.
        // With size 10 and 6 bytes held, 3 more are just copied (9), but 4 more (10) go on to the
        // flush.
        if (mOffset + length < mBufferSize) {
            std::memcpy(mBuffer.data() + mOffset, pNext, length);
            mOffset += length;
            QEL_TRACE(SOCKET_DATA, "mOffset=" << mOffset);
            return;
        }
        if (flushed) {
            QEL_TRACE(SOCKET_DATA, "timeout occured");
            // One flush was not enough to make room for the rest. The difference is the number of
            // bytes already taken from the caller, whether written through or still buffered, so a
            // retry has to start behind them.
            throw QEL_SocketTimeoutException(int32_t(startLength - length), __FILE__, __LINE__);
        }
        const uint64_t fill = mBufferSize - mOffset;
        std::memcpy(mBuffer.data() + mOffset, pNext, fill);
        pNext += fill;
        length -= fill;
        mOffset = mBufferSize;

        const auto flushStart = std::chrono::steady_clock::now();
        tryFlush(timeLimit);
        if (timeLimit != 0) {
            const uint64_t spent = millisecondsSince(flushStart);
            // The time spent in the flush is deducted, but the remainder is kept at 1 or more,
            // because 0 would turn a used-up limit into no limit.
            timeLimit = spent >= timeLimit ? 1 : std::max<uint64_t>(1, timeLimit - spent);
        }
        // A buffer of no bytes cannot take the rest either: without the size
        // test it would call itself for ever.
        if (mOffset == 0 && length >= mBufferSize && mBufferSize > 0) {
            QEL_TRACE(SOCKET_DATA, "len=" << length);
            try {
                // Example with size 10, 6 bytes held and 25 to write: 4 fill the buffer and are
                // flushed, leaving 21. The nested call sends 10, the one inside it another 10, and
                // the last byte stays buffered.
                writeAtLeast(pNext, length, timeLimit);
                return;
            } catch (const QEL_SocketTimeoutException& timedOut) {
                // The nested call counts from its own start. Its bytes are added to this call's
                // progress, so the exception raised in the next round reports the total for the
                // caller's whole write.
                const uint64_t taken = uint64_t(std::max<int32_t>(0, timedOut.getBytesTransferred()));
                pNext += taken;
                length -= taken;
            }
        }
        flushed = true;
    }
}

uint64_t QEL_BufferedPortal::tryFlush(uint64_t timeLimit)
{
    QEL_TRACE(SOCKET_DATA, "QEL_BufferedPortal::tryFlush");
    QEL_MutexLock lock(getWriteLock());
    refuseTimedWhenBlocking(timeLimit, __LINE__);
    if (mOffset == 0) {
        return 0;
    }
    try {
        mpcPortal->write(mBuffer.data(), size_t(mOffset), toSeconds(timeLimit));
    } catch (const QEL_SocketTimeoutException& timedOut) {
        QEL_TRACE(SOCKET_DATA, "timeout");
        // The reported count is forced into the range 0 to mOffset, since the move below would
        // otherwise reach outside the buffer.
        const uint64_t written =
            std::min<uint64_t>(mOffset, uint64_t(std::max<int32_t>(0, timedOut.getBytesTransferred())));
        // Source and target may overlap, hence memmove. With 10 bytes held and 4 written, bytes 4
        // to 9 move to the front, mOffset becomes 6 and 4 is returned.
        std::memmove(mBuffer.data(), mBuffer.data() + written, size_t(mOffset - written));
        mOffset -= written;
        QEL_TRACE(SOCKET_DATA, "mOffset=" << mOffset);
        return written;
    }
    const uint64_t written = mOffset;
    mOffset = 0;
    return written;
}

void QEL_BufferedPortal::flush(uint64_t timeLimit)
{
    QEL_MutexLock lock(getWriteLock());
    QEL_TRACE(SOCKET_DATA, "QEL_BufferedPortal::flush");
    // The write lock stays held from here through the check of mOffset, so no other writer can add
    // bytes in between and make a complete flush look partial.
    const uint64_t written = tryFlush(timeLimit);
    if (mOffset == 0) {
        return;
    }
    if (timeLimit != 0) {
        throw QEL_SocketTimeoutException(int32_t(written), __FILE__, __LINE__);
    }
    // Bytes are left although no limit was given: the underlying portal reported a timeout nobody
    // asked for, which counts as an illegal state.
    raiseIllegalState(__LINE__);
}

// Serves a request from the text kept of the last block and reads further blocks until count bytes
// are copied. For 1500 bytes and two blocks without a zero byte, it takes 1024 and then 476, and
// 548 remain for the next call. A block that begins with a zero byte contributes nothing and the
// loop reads again. The limit applies to each block, not to the whole request.
void QEL_BufferedPortal::collect(char* pDestination, uint64_t count, int32_t timeLimit)
{
    QEL_MutexLock lock(getReadLock());
    uint64_t collected = 0;
    while (collected < count) {
        if (mReadBufferCurrPos >= mReadBuffer.size()) {
            char block[kReadBlock];
            mpcPortal->read(block, kReadBlock, timeLimit);
            mReadBuffer.assign(block, ::strnlen(block, kReadBlock));
            mReadBufferCurrPos = 0;
            continue;
        }
        const uint64_t take = std::min<uint64_t>(count - collected, mReadBuffer.size() - mReadBufferCurrPos);
        std::memcpy(pDestination + collected, mReadBuffer.data() + mReadBufferCurrPos, take);
        mReadBufferCurrPos += take;
        collected += take;
    }
}

void QEL_BufferedPortal::readAtLeast(char* pDestination, uint64_t count, int32_t timeLimit)
{
    collect(pDestination, count, timeLimit);
    // The terminator lies behind the count bytes; read() leaves it out because its buffer need
    // hold no more than size bytes.
    pDestination[count] = '\0';
}

void QEL_BufferedPortal::read(void* pBuffer, size_t size, int32_t timeout)
{
    collect(static_cast<char*>(pBuffer), size, timeout);
}

void QEL_BufferedPortal::write(const void* pBuffer, size_t size, int32_t timeout)
{
    // A timeout of 0 or less becomes 0, no limit; 2 seconds become 2000 milliseconds.
    writeAtLeast(pBuffer, size, timeout > 0 ? uint64_t(timeout) * 1000 : 0);
}

void QEL_BufferedPortal::stop(int32_t how)
{
    QEL_TRACE(SOCKET_DATA, "QEL_BufferedPortal::stop");
    // Neither lock is taken, so a stop does not wait for a read or write that is in progress.
    mpcPortal->stop(how);
}
