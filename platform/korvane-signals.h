// The stop signals of a program that runs in the foreground: SIGINT and
// SIGTERM are blocked in every thread and taken by one thread that waits for
// them, so a stop request runs as ordinary code on that thread and never
// inside a signal handler. SIGPIPE is ignored, so a vanished peer is an error
// of the write and not the end of the process.
#pragma once

#include <cstdint>

namespace korvane::platform {

// Blocks SIGINT, SIGTERM and the waiter's wake-up signal in the calling
// thread, which every thread started from it afterwards inherits, and
// ignores SIGPIPE. Call it on the main thread before any other thread starts.
// Returns 0 or the errno.
int blockStopSignals();

// Waits until SIGINT or SIGTERM arrives (returns its number) or until
// wakeStopSignalWaiter was called (returns 0). Returns -1 when the wait fails.
int32_t waitForStopSignal();

// Makes a thread in waitForStopSignal return 0, so it can be joined when the
// program ends by itself.
void wakeStopSignalWaiter();

inline constexpr int32_t SIGNAL_INTERRUPT = 2;
inline constexpr int32_t SIGNAL_TERMINATE = 15;

}  // namespace korvane::platform
