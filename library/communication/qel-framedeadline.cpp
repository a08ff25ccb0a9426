/*
 * Fixes one end time on the steady clock and turns what remains of it into whole-second time-outs,
 * raising once it has passed.
 */
#include "library/communication/qel-framedeadline.h"

#include "library/communication/qel-sockettimeoutexception.h"

namespace {

thread_local uint64_t clockReadCount = 0;

}  // namespace

QEL_FrameDeadline::QEL_FrameDeadline() : mRunning(false) {}

std::chrono::steady_clock::time_point QEL_FrameDeadline::now()
{
    ++clockReadCount;
    return std::chrono::steady_clock::now();
}

uint64_t QEL_FrameDeadline::clockReads()
{
    return clockReadCount;
}

void QEL_FrameDeadline::start(int32_t seconds)
{
    if (mRunning || seconds <= 0) {
        return;
    }
    mRunning = true;
    mDeadline = now() + std::chrono::seconds(seconds);
}

int32_t QEL_FrameDeadline::secondsLeft() const
{
    if (!mRunning) {
        return 0;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(mDeadline - now()).count();
    if (left <= 0) {
        throw QEL_SocketTimeoutException(0, __FILE__, __LINE__);
    }
    // Rounded up, because 0 would mean no limit: 1 ms left gives 1 second, 1001 ms give 2.
    return int32_t((left + 999) / 1000);
}
