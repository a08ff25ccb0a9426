/*
 * Folds a monotonic time such as 3 s 250000000 ns into 3250 milliseconds and returns the low 32
 * bits.
 */
#include "platform/qel-platformclock.h"

#include <time.h>

uint32_t QEL_PlatformClock::millisecondTick()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}
