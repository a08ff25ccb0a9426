/*
 * Builds the portal's longer reads on the read that a concrete portal supplies. readBytes collects
 * a string in chunks under the read lock; readBy first takes what has already arrived and reads
 * the rest. Both count the bytes collected before a time-out into the exception they raise. The
 * base versions of the take methods answer 0, so readBy then reads everything.
 */
#include "library/communication/qel-portal.h"

#include <chrono>
#include <string>

#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr size_t kChunk = 4096;

}  // namespace

QEL_Portal::QEL_Portal() = default;

QEL_Portal::~QEL_Portal() = default;

QEL_CString QEL_Portal::readBytes(size_t length, int32_t timeout)
{
    QEL_TRACE(COMM_MAX, "QEL_Portal::readBytes(" << length << ", " << timeout << ")");
    // The clock only for a limit: a string of a message read without one
    // costs no clock read.
    const auto start = timeout > 0 ? QEL_FrameDeadline::now() : std::chrono::steady_clock::time_point();
    const int64_t limit = int64_t(timeout) * 1000;
    std::string result;
    // Taken after the clock was started, so time spent waiting for another reader counts against
    // the limit. Held across the chunks, it keeps other readers out of the middle of the string.
    QEL_MutexLock lock(&mReadLock);
    char buffer[kChunk];
    while (result.size() < length) {
        // Stays 0, meaning no limit, unless a timeout was given. With a timeout of 2 and 1500 ms
        // gone, the 500 ms left round up to 1 second; rounded down, the 0 would lift the limit.
        int32_t remainingSeconds = 0;
        if (timeout > 0) {
            const int64_t elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(QEL_FrameDeadline::now() - start).count();
            if (elapsed >= limit) {
                throw QEL_SocketTimeoutException(int32_t(result.size()), __FILE__, __LINE__);
            }
            // Whole seconds left, at least one, so the chunk never waits unbounded.
            remainingSeconds = int32_t((limit - elapsed + 999) / 1000);
        }
        // With a length of 10000 the chunks are 4096, 4096 and 1808 bytes.
        const size_t chunk = length - result.size() < kChunk ? length - result.size() : kChunk;
        try {
            read(buffer, chunk, remainingSeconds);
        } catch (const QEL_SocketTimeoutException& timedOut) {
            throw QEL_SocketTimeoutException(int32_t(result.size()) + timedOut.getBytesTransferred(), __FILE__,
                                             __LINE__);
        }
        result.append(buffer, chunk);
    }
    return QEL_CString(result.data(), result.size());
}

size_t QEL_Portal::takeReceived(void* /*pBuffer*/, size_t /*size*/)
{
    return 0;
}

size_t QEL_Portal::takeReceivedThrough(void* /*pBuffer*/, size_t /*size*/, size_t /*from*/, char /*stop*/,
                                       char /*otherStop*/)
{
    return 0;
}

void QEL_Portal::readBy(void* pBuffer, size_t size, const QEL_FrameDeadline& deadline)
{
    const size_t taken = takeReceived(pBuffer, size);
    if (taken == size) {
        return;
    }
    try {
        read(static_cast<char*>(pBuffer) + taken, size - taken, deadline.secondsLeft());
    } catch (const QEL_SocketTimeoutException& timedOut) {
        // With nothing taken before, the count in the exception is right already.
        if (taken == 0) {
            throw;
        }
        throw QEL_SocketTimeoutException(int32_t(taken) + timedOut.getBytesTransferred(), __FILE__, __LINE__);
    }
}

void QEL_Portal::writeBytes(const QEL_CString& text, int32_t timeout)
{
    write(text.data(), text.length(), timeout);
}
