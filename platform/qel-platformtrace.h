#ifndef KORVANE_PLATFORM_QEL_PLATFORMTRACE_H
#define KORVANE_PLATFORM_QEL_PLATFORMTRACE_H

#include <cstddef>
#include <cstdint>
#include <ostream>

// Millisecond clock and safe file creation for the trace facility.
// All functions may be called from any thread; none of them takes a lock of
// the class library, so they are safe to call while the trace lock is held.
class QEL_PlatformTrace {
public:
    // Local time of day now.
    static void localTimeOfDay(int32_t* pHours, int32_t* pMinutes, int32_t* pSeconds, int32_t* pMilliseconds);

    // Creates a trace or debug file for writing: a file of that name is
    // replaced by a new one made exclusively with mode 0600, and the last path
    // component is never followed as a symbolic link. Returns a seekable stream
    // owned by the caller, or null with the error number in *pError.
    static std::ostream* createTraceFile(const char* pPath, int32_t* pError);

    QEL_PlatformTrace() = delete;
};

#endif
