#pragma once

#include <chrono>
#include <cstdint>

// The time a frame that has started arriving may take to arrive whole. It
// starts with the frame's first byte, so an idle connection waits as long as
// it likes; every read after that gets the whole seconds that are left (at
// least one), and a read that would start after the deadline raises
// QEL_SocketTimeoutException at once.
//
// Threading: a value, used by the one thread that reads the frame.
class QEL_ReadDeadline {
public:
    // No limit: secondsLeft gives 0 (a portal read without a time-out).
    QEL_ReadDeadline();

    // From now on at most the given seconds; 0 or less sets no limit. A
    // deadline already running is left as it is.
    void start(int32_t seconds);
    bool isRunning() const { return mRunning; }
    // The time-out for the next portal read.
    int32_t secondsLeft() const;

private:
    bool mRunning;
    std::chrono::steady_clock::time_point mDeadline;
};
