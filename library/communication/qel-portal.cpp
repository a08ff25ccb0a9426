#include "library/communication/qel-portal.h"

#include <chrono>
#include <string>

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
    const auto start = std::chrono::steady_clock::now();
    const int64_t limit = int64_t(timeout) * 1000;
    std::string result;
    QEL_MutexLock lock(&mReadLock);
    char buffer[kChunk];
    while (result.size() < length) {
        int32_t remainingSeconds = 0;
        if (timeout > 0) {
            const int64_t elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= limit) {
                throw QEL_SocketTimeoutException(int32_t(result.size()), __FILE__, __LINE__);
            }
            // Whole seconds left, at least one, so the chunk never waits unbounded.
            remainingSeconds = int32_t((limit - elapsed + 999) / 1000);
        }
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

void QEL_Portal::writeBytes(const QEL_CString& text, int32_t timeout)
{
    write(text.data(), text.length(), timeout);
}
