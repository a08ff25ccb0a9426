#pragma once

#include <chrono>
#include <cstdint>

// The time one frame may take to cross the connection whole. A reader
// starts it with the frame's first byte, so an idle connection waits as long
// as it likes; a writer starts it with the frame. Every portal read or write
// after that gets the whole seconds that are left (at least one), and one
// that would start after the deadline raises QEL_SocketTimeoutException at
// once. A peer that keeps a frame trickling in or out a few bytes at a time
// therefore still ends by the deadline.
//
// Threading: a value, used by the one thread that moves the frame.
class QEL_FrameDeadline {
public:
    // No limit: secondsLeft gives 0 (a portal read without a time-out).
    QEL_FrameDeadline();

    // From now on at most the given seconds; 0 or less sets no limit. A
    // deadline already running is left as it is.
    void start(int32_t seconds);
    bool isRunning() const { return mRunning; }
    // The time-out for the next portal read or write.
    int32_t secondsLeft() const;

    // The clock of every time limit of the portals; each call is counted
    // for the calling thread (clockReads), so that the clock's share of a
    // message's cost shows as an exact number.
    static std::chrono::steady_clock::time_point now();
    static uint64_t clockReads();

private:
    bool mRunning;
    std::chrono::steady_clock::time_point mDeadline;
};
