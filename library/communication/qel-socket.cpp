/*
 * Moves whole buffers over a socket whose receive and send calls may transfer only part, or
 * nothing, at a time. Both read and write hand one shared loop a step that tries the transfer
 * first and waits only when nothing moved; the loop watches the time-out and the direction bits in
 * mState. Small reads are served from a read-ahead buffer guarded by the read lock. Stopping
 * clears direction bits, which ends running transfers, and removing the last one leads to close,
 * which takes both transfer locks before it gives up the handle.
 */
#include "library/communication/qel-socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kOptionMask = 0x5000;
// A message's frame header, class headers and fields are read a few bytes
// at a time; one receive of up to this much serves most of them.
constexpr size_t kReadAhead = 16 * 1024;
// Rounds between two progress traces, so that a long wait leaves a sign of life without flooding
// the trace.
constexpr int32_t kProgressRounds = 120;

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(QEL_FrameDeadline::now() - start).count();
}

// The time a transfer with the time-out starts counting from; without a
// time-out none is needed, and the clock is not read.
std::chrono::steady_clock::time_point startOf(int32_t timeout)
{
    return timeout > 0 ? QEL_FrameDeadline::now() : std::chrono::steady_clock::time_point();
}

// Both directions move bytes alike: until all are through, the time-out has passed or the
// direction has been shut. The time-out counts from the caller's start, lock wait included.
struct Transfer {
    // Callers test state before done: a shut direction is reported as an interruption even if the
    // time has run out as well.
    size_t done;
    int32_t state;
};

// The step returns the bytes it moved, and 0 is a normal answer after a fruitless wait. A time-out
// of zero or less sets no limit, so then only completion, a shut direction or an exception from
// the step ends the loop.
template <typename Step, typename StateOf, typename Progress>
Transfer transferAll(std::chrono::steady_clock::time_point start, size_t size, int32_t timeout, int32_t direction,
                     Step step, StateOf stateOf, Progress progress)
{
    // The time-out is in seconds and is widened before the multiplication: 3000000 seconds make
    // 3000000000 ms, more than 32 bits signed can hold.
    const int64_t limit = int64_t(timeout) * 1000;
    // Starts at zero although the lock wait may have used up the time, so one attempt is made in
    // any case. With a 5-second time-out and 6 seconds spent waiting for the lock, the first step
    // still runs and the check ends the loop after it.
    int64_t elapsed = 0;
    size_t done = 0;
    int32_t state = stateOf();
    // A size of zero runs no round, but the state has been read, so the caller still notices a
    // shut direction.
    if ((state & direction) != 0) {
        for (int32_t round = 1; done < size; ++round) {
            if (timeout > 0 && elapsed >= limit) {
                break;
            }
            done += step(done);
            if (round % kProgressRounds == 0) {
                progress(done, round);
            }
            // Leaves before the state is read again. A stop that arrives just after the last byte
            // therefore does not turn a complete transfer into an interruption.
            if (done == size) {
                break;
            }
            if (timeout > 0) {
                elapsed = millisecondsSince(start);
            }
            // Read afresh in each round, since another thread may stop the direction while this
            // one waits.
            state = stateOf();
            if ((state & direction) == 0) {
                break;
            }
        }
    }
    return Transfer{done, state};
}

}  // namespace

QEL_Socket::QEL_Socket(QEL_PlatformSocket::Handle handle, QEL_SocketAddr* pPeerAddress)
    : mpPeerAddress(pPeerAddress),
      mState(DUPLEX)
{
    mWaiter.setSocket(handle);
    if (traceEnabled(kOptionMask)) {
        traceOptions();
        QEL_TRACE(kOptionMask, "traceOptions()=" << 0);
    }
}

// An exception leaving a destructor would normally end the program, so a failed close is only
// traced.
QEL_Socket::~QEL_Socket()
{
    try {
        close();
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << " ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

void QEL_Socket::traceOptions()
{
    try {
        for (const QEL_PlatformSocket::OptionValue& option : QEL_PlatformSocket::readOptions(getSocketHandle())) {
            // An option that could not be read is traced with its error code, and the remaining
            // ones still follow.
            if (option.result != 0) {
                QEL_TRACE(kOptionMask, option.name << " rc=" << option.result);
            } else {
                QEL_TRACE(kOptionMask, option.name << "=" << option.value);
            }
        }
    } catch (...) {
        // Only a trace: nothing of it may fail the socket.
    }
}

// Takes no lock, so a transfer can look at the state while another thread is in stop. The answer
// may be outdated as soon as it is returned.
int32_t QEL_Socket::getState()
{
    return mState.load();
}

// Two different errors meet here: failure of the query itself is raised, while the error waiting
// on the socket is the return value.
int32_t QEL_Socket::getPendingError()
{
    QEL_MutexLock lock(&mOptionLock);
    int32_t pending = 0;
    const int32_t error = QEL_PlatformSocket::getPendingError(getSocketHandle(), &pending);
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    return pending;
}

// Returns only when all size bytes are in the buffer. On a time-out the bytes received so far are
// already in the caller's buffer, and the exception carries their number.
void QEL_Socket::read(void* pBuffer, size_t size, int32_t timeout)
{
    QEL_TRACE(COMM_MAX, "QEL_Socket::read( buffer, " << size << ", " << timeout << " )");
    if (pBuffer == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Taken before the lock, so time spent behind another reader counts towards the time-out.
    const auto start = startOf(timeout);
    char* const pBytes = static_cast<char*>(pBuffer);
    QEL_MutexLock lock(getReadLock());
    const Transfer transfer = transferAll(
        start, size, timeout, CAN_READ,
        [&](size_t received) {
            // Bytes that are there are taken at once; only a socket that has
            // none waits its slice (a poll before every receive doubled the
            // calls of a message read in small items).
            const size_t n = receiveForRead(pBytes + received, size - received);
            // The wait's outcome is not used: the step reports 0 and the next round tries to
            // receive again, after the loop has checked time and state.
            if (n == 0) {
                mWaiter.dataWaiting(QEL_Waits4Data::READ);
            }
            return n;
        },
        [this] { return getState(); },
        [&](size_t received, int32_t round) {
            QEL_TRACE(COMM_MIN, "Socket " << getSocketHandle() << " waiting for " << size << "bytes, " << received
                                          << " bytes read so far; readLoopCount is: " << round);
        });
    if ((transfer.state & CAN_READ) == 0) {
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    if (transfer.done < size) {
        QEL_TRACE(TRACE_ALL, "Throwing QEL_SocketTimeoutException after reading " << transfer.done << " bytes.");
        throw QEL_SocketTimeoutException(int32_t(transfer.done), __FILE__, __LINE__);
    }
}

// Hands out only bytes that an earlier read left in the read-ahead buffer; the socket itself is
// not asked. A result of 0 means nothing is buffered or reading was stopped, not that the peer has
// finished.
size_t QEL_Socket::takeReceived(void* pBuffer, size_t size)
{
    QEL_MutexLock lock(getReadLock());
    if (mAheadStart == mAheadEnd || (getState() & CAN_READ) == 0) {
        return 0;
    }
    return takeAhead(pBuffer, size);
}

// Takes buffered bytes up to and including the first stop character found at index from or later;
// without a match it takes all that are available, up to size. With "ab{cd" buffered, size 10,
// from 0 and stop '{', it takes "ab{".
size_t QEL_Socket::takeReceivedThrough(void* pBuffer, size_t size, size_t from, char stop, char otherStop)
{
    QEL_MutexLock lock(getReadLock());
    if (mAheadStart == mAheadEnd || (getState() & CAN_READ) == 0) {
        return 0;
    }
    const char* const pAhead = mReadAhead.data() + mAheadStart;
    const size_t available = std::min(size, mAheadEnd - mAheadStart);
    // The first from bytes are taken unexamined. Limiting them to what is available keeps the scan
    // inside the buffer.
    size_t n = std::min(from, available);
    while (n < available) {
        // The index moves on before the comparison, so the stop character is counted in n.
        const char c = pAhead[n++];
        if (c == stop || c == otherStop) {
            break;
        }
    }
    return takeAhead(pBuffer, n);
}

QEL_CString QEL_Socket::readBytes(size_t length, int32_t timeout)
{
    return QEL_Portal::readBytes(length, timeout);
}

// Has no buffer of its own: each round offers the unsent remainder to the socket. After a time-out
// part of the data may already be with the peer, so repeating the whole write would send those
// bytes twice; the exception tells how many went out.
void QEL_Socket::write(const void* pBuffer, size_t size, int32_t timeout)
{
    QEL_TRACE(COMM_MAX, "QEL_Socket::write( buffer, " << size << ", " << timeout << " )");
    if (pBuffer == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    const auto start = startOf(timeout);
    const char* const pBytes = static_cast<const char*>(pBuffer);
    QEL_MutexLock lock(getWriteLock());
    const Transfer transfer = transferAll(
        start, size, timeout, CAN_WRITE,
        [&](size_t sent) {
            // As for reads: the wait only when the socket takes nothing.
            const size_t n = sendOnce(pBytes + sent, size - sent);
            if (n == 0) {
                mWaiter.dataWaiting(QEL_Waits4Data::WRITE);
            }
            return n;
        },
        [this] { return getState(); },
        [&](size_t sent, int32_t round) {
            QEL_TRACE(COMM_MIN, "Socket " << getSocketHandle() << " writing " << size << "bytes, " << sent
                                          << " bytes written so far; writeLoopCount is: " << round);
        });
    if ((transfer.state & CAN_WRITE) == 0) {
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    if (transfer.done < size) {
        QEL_TRACE(TRACE_ALL, "Throwing QEL_SocketTimeoutException after writing " << transfer.done << " bytes.");
        throw QEL_SocketTimeoutException(int32_t(transfer.done), __FILE__, __LINE__);
    }
}

// The caller must hold the read lock, since the buffer and its two indexes change here. A request
// for 10 bytes with nothing buffered receives up to 16384, hands over 10 and keeps the rest for
// later calls. A request of 16384 or more goes straight into the caller's memory, which saves a
// copy.
size_t QEL_Socket::receiveForRead(char* pBuffer, size_t size)
{
    // Buffered bytes go first, even for a large request; receiving directly while some are left
    // would deliver the stream out of order.
    if (mAheadStart == mAheadEnd) {
        if (size >= kReadAhead) {
            return receiveOnce(pBuffer, size);
        }
        // Allocated at the first small read, so a socket that never makes one carries no buffer.
        if (mReadAhead.empty()) {
            mReadAhead.resize(kReadAhead);
        }
        // The indexes change only after the receive has succeeded. If it throws, they stay equal
        // and the buffer still counts as empty.
        const size_t received = receiveOnce(mReadAhead.data(), mReadAhead.size());
        mAheadStart = 0;
        mAheadEnd = received;
    } else if ((getState() & CAN_READ) == 0) {
        // As for bytes still in the kernel: a stopped direction gives none.
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    return takeAhead(pBuffer, size);
}

// May return less than size; the loop in transferAll comes back for the rest. The read lock must
// be held, and mAheadStart never passes mAheadEnd.
size_t QEL_Socket::takeAhead(void* pBuffer, size_t size)
{
    const size_t n = std::min(size, mAheadEnd - mAheadStart);
    std::memcpy(pBuffer, mReadAhead.data() + mAheadStart, n);
    mAheadStart += n;
    return n;
}

// A result of 0 for a non-empty request means that no data is there yet. The end of the peer's
// stream is kept apart from that by raising QEL_InterruptedException.
size_t QEL_Socket::receiveOnce(void* pBuffer, size_t size)
{
    if ((getState() & CAN_READ) == 0) {
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    // Already held when the call comes from read, so this lock must be one that the same thread
    // can take twice.
    QEL_MutexLock lock(getReadLock());
    const QEL_PlatformSocket::Handle handle = getSocketHandle();
    QEL_TRACE(COMM_MAX, "recv( " << handle << ", buffer, " << size << ", 0 )");
    size_t received = 0;
    const int32_t error = QEL_PlatformSocket::receive(handle, pBuffer, size, &received);
    if (error == QEL_PlatformSocket::WOULD_BLOCK) {
        return 0;
    }
    if (error != 0) {
        QEL_TRACE(TRACE_ALL, "error=" << error);
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    // An empty request also receives zero bytes, and that is no end of stream.
    if (received == 0 && size != 0) {
        QEL_TRACE(COMM_MIN, "premature eof");
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    QEL_TRACE(COMM_MAX, "result=" << received);
    // Lengths only: the bytes may hold secrets.
    QEL_TRACE(SOCKET_DATA, "socket " << handle << " received " << received << " bytes");
    return received;
}

// May send only part of the buffer and returns how much; 0 tells the caller to wait until the
// socket takes data again.
size_t QEL_Socket::sendOnce(const void* pBuffer, size_t size)
{
    if ((getState() & CAN_WRITE) == 0) {
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    QEL_MutexLock lock(getWriteLock());
    const QEL_PlatformSocket::Handle handle = getSocketHandle();
    QEL_TRACE(COMM_MAX, "send( " << handle << ", buffer, " << size << ", 0 )");
    size_t sent = 0;
    const int32_t error = QEL_PlatformSocket::send(handle, pBuffer, size, &sent);
    if (error == QEL_PlatformSocket::WOULD_BLOCK) {
        return 0;
    }
    if (error != 0) {
        QEL_TRACE(TRACE_ALL, "error=" << error);
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
    QEL_TRACE(COMM_MAX, "result=" << sent);
    if (sent > 0) {
        QEL_TRACE(SOCKET_DATA, "socket " << handle << " sent " << sent << " bytes");
    }
    return sent;
}

// Stopping twice is harmless: a direction already removed is skipped. From DUPLEX, stopping
// CAN_READ leaves CAN_WRITE and the socket open; stopping CAN_WRITE next leaves 0 and leads to
// close.
void QEL_Socket::stop(int32_t how)
{
    QEL_TRACE(COMM_MIN, "QEL_Socket::stop(" << how << ")");
    if ((how & DUPLEX) == 0) {
        throw QEL_IllegalParameterException(QEL_CString("CAN_READ, CAN_WRITE, or DUPLEX"), QEL_System::toString(how),
                                            __FILE__, __LINE__);
    }
    bool removedLast = false;
    {
        QEL_MutexLock lock(&mStateLock);
        const int32_t state = mState.load();
        // A closed socket has no directions left to remove.
        if (state != CLOSED && (state & how) != 0) {
            // The bits go before the shutdown, so a transfer whose wait ends because of it finds
            // its direction gone and does not start another round.
            mState.store(state & ~(how & DUPLEX));
            // Only the call that takes the last direction away closes, so a
            // stop made by close itself finds nothing to remove and returns.
            removedLast = mState.load() == 0;
            const int32_t direction = how == CAN_READ    ? QEL_PlatformSocket::SHUTDOWN_RECEIVE
                                      : how == CAN_WRITE ? QEL_PlatformSocket::SHUTDOWN_SEND
                                                         : QEL_PlatformSocket::SHUTDOWN_BOTH;
            mWaiter.shutdown(direction);
        }
    }
    // Past this point mStateLock is free again. close takes the read and write locks before the
    // state lock, so calling it with the state lock held would reverse that order and could
    // deadlock with another closing thread.
    if (!removedLast) {
        return;
    }
    try {
        close();
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << " ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

// On an open socket, stop removes the last direction and calls close again. That inner call finds
// state 0, gets nothing more from stop, and does the closing; the outer one then finds CLOSED
// under the locks and leaves it alone.
void QEL_Socket::close()
{
    if (getState() == CLOSED) {
        return;
    }
    stop(DUPLEX);
    // Waits for transfers in progress to leave, so that the handle is not closed while one of them
    // is using it.
    QEL_MutexLock readLock(getReadLock());
    QEL_MutexLock writeLock(getWriteLock());
    QEL_MutexLock stateLock(&mStateLock);
    const int32_t state = mState.load();
    if (state == 0) {
        // Marked closed before the handle is given up, so even if mWaiter.close raises, a later
        // call does not close the handle a second time.
        mState.store(CLOSED);
        mWaiter.close();
    } else if (state != CLOSED) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                                                      "closing a socket that is not yet stopped"));
    }
}
