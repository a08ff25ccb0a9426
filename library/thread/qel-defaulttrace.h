#ifndef KORVANE_LIBRARY_THREAD_QEL_DEFAULTTRACE_H
#define KORVANE_LIBRARY_THREAD_QEL_DEFAULTTRACE_H

// The process-wide trace: one stream into which every subsystem writes
// prefixed lines while tracing is on and the line's category is enabled.
//
// Threading: every write into the stream and every change of the state below
// happens holding traceLock, the innermost lock of the system (code traces
// while holding its own locks; holding traceLock only string-block locks and
// traceLock itself are taken). traceOn and traceFlags are also read without
// the lock by the trace check, so a disabled category costs one test;
// setTraceMaxSize and setTraceRestartPosition take no lock.
//
// The trace-line idiom:
//     if (traceEnabled(APPLICATION_MIN)) {
//         QEL_MutexLock lock(&traceLock);
//         traceLine(APPLICATION_MIN, __FILE__, __LINE__) << "text " << value << std::endl;
//     }
// or the same through QEL_TRACE(APPLICATION_MIN, "text " << value).

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

#include <atomic>
#include <cstdint>
#include <ostream>

// Trace categories. Every category has a coarse MIN bit and a detail MAX bit;
// enabling MAX enables MIN as well.
inline constexpr uint32_t FILEIO_MAX = 0x2;
inline constexpr uint32_t FILEIO_MIN = 0x1;
inline constexpr uint32_t COMPR_MAX = 0x8;
inline constexpr uint32_t COMPR_MIN = 0x4;
inline constexpr uint32_t MUX_MAX = 0x20;
inline constexpr uint32_t MUX_MIN = 0x10;
inline constexpr uint32_t ZARN_MAX = 0x80;
inline constexpr uint32_t ZARN_MIN = 0x40;
inline constexpr uint32_t ASYNC_MAX = 0x200;
inline constexpr uint32_t ASYNC_MIN = 0x100;
inline constexpr uint32_t APPLICATION_MAX = 0x800;
inline constexpr uint32_t APPLICATION_MIN = 0x400;
inline constexpr uint32_t SYSCALL_MAX = 0x2000;
inline constexpr uint32_t SYSCALL_MIN = 0x1000;
inline constexpr uint32_t COMM_MAX = 0x8000;
inline constexpr uint32_t COMM_MIN = 0x4000;
inline constexpr uint32_t DEADLOCK_MAX = 0x20000;
inline constexpr uint32_t DEADLOCK_MIN = 0x10000;
inline constexpr uint32_t DRAVIK_MAX = 0x80000;
inline constexpr uint32_t DRAVIK_MIN = 0x40000;
inline constexpr uint32_t SORMI_MAX = 0x200000;
inline constexpr uint32_t SORMI_MIN = 0x100000;
inline constexpr uint32_t EXTENDED = 0x1000000;
inline constexpr uint32_t SOCKET_DATA = 0x2000000;
// A line under this mask is written whenever any flag is set.
inline constexpr uint32_t TRACE_ALL = 0xFFFFFFFFu;

// One entry of the flag table; traceFlagNames lists the names in this order.
struct QEL_TraceFlag {
    const char* name;
    uint32_t mask;
};
inline constexpr int32_t traceFlagCount = 24;
extern const QEL_TraceFlag traceFlagTable[traceFlagCount];

extern std::atomic<bool> traceOn;         // written under traceLock
extern std::atomic<uint32_t> traceFlags;  // written under traceLock
extern std::ostream* traceStream;         // guarded by traceLock; may be swapped for
                                          // getNullTraceStream() while the lock is held
extern QEL_Mutex traceLock;               // recursive; usable before construction

// The trace check: tracing is on and the mask meets the flags. Mask 0 marks
// the facility's own lines, which are due whenever tracing is on.
inline bool traceEnabled(uint32_t mask)
{
    if (!traceOn.load(std::memory_order_relaxed))
        return false;
    return mask == 0 || (traceFlags.load(std::memory_order_relaxed) & mask) != 0;
}

// Caller holds traceLock. Applies the size limit, writes the prefix and returns
// the stream for the rest of the line (the null sink when there is no stream).
std::ostream& traceLine(uint32_t mask, const char* pSourceFile, int32_t line);
std::ostream& traceLineNoPosition(uint32_t mask);

// Takes traceLock and writes a whole line; never raises.
void traceWrite(uint32_t mask, const char* pSourceFile, int32_t line, const QEL_CString& text);

QEL_CString traceTimeStamp();

// Reads the environment for the header (under the environment lock, which
// is never taken while traceLock is held) and then takes traceLock.
void startTrace(std::ostream* pStream, bool owned);
void stopTrace();
void setTraceFlags(uint32_t flags);
QEL_CString traceFlagNames();
void setTraceMaxSize(int64_t bytes);
void setTraceRestartPosition();
void setStandbyTrace(std::ostream* pStream, uint32_t flags);
bool hasStandbyTrace();
void setTraceCommandLine(int32_t argc, const char* const* argv);
void dumpFileToTrace(const QEL_WString& fileName);
std::ostream& getNullTraceStream();

// Opens a trace or debug file the safe way (new file, mode 0600, created
// exclusively, never through a symbolic link). Returns a stream the caller
// owns, to be handed to startTrace as owned, or null with errno in *pError.
std::ostream* openTraceFile(const char* pPath, int32_t* pError);

#define QEL_TRACE(mask, values)                                           \
    do {                                                                  \
        if (traceEnabled(mask)) {                                         \
            QEL_MutexLock qelTraceLockGuard(&traceLock);                  \
            traceLine((mask), __FILE__, __LINE__) << values << std::endl; \
        }                                                                 \
    } while (0)

#endif
