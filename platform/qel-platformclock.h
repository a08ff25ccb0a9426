#ifndef KORVANE_PLATFORM_QEL_PLATFORMCLOCK_H
#define KORVANE_PLATFORM_QEL_PLATFORMCLOCK_H

#include <cstdint>

// The millisecond tick counter over CLOCK_MONOTONIC. Callable from any thread.
class QEL_PlatformClock {
public:
    // Milliseconds of the monotonic clock, kept to 32 bits: like the tick
    // counter the system was written for, it wraps after 2^32 milliseconds,
    // and callers handle the wrap.
    static uint32_t millisecondTick();

    QEL_PlatformClock() = delete;
};

#endif
