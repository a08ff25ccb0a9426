#ifndef KORVANE_TESTS_LIBRARY_THREAD_TRACE_TEST_SUPPORT_H
#define KORVANE_TESTS_LIBRARY_THREAD_TRACE_TEST_SUPPORT_H

#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/qel-platformthread.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

namespace tracetest {

inline std::string hexId(uint64_t id)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%llx", static_cast<unsigned long long>(id));
    return buffer;
}

// Replaces what differs from run to run: the time of day with HH:MM:SS.mmm,
// the calling thread's id with TID, and the line numbers of the facility's
// own lines with N.
inline std::string normalise(const std::string& text, uint64_t threadId = QEL_PlatformThread::selfId())
{
    std::string result =
        std::regex_replace(text, std::regex("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "), "$1HH:MM:SS.mmm ");
    result = std::regex_replace(result, std::regex("\\(" + hexId(threadId) + "\\) "), "(TID) ");
    result =
        std::regex_replace(result, std::regex("(qel-defaulttrace\\.cpp|qel-stacktracemark\\.cpp):[0-9]+ "), "$1:N ");
    return result;
}

// Puts the trace into its start state: off, no standby, no flags, the
// default size limit and no recorded command line.
inline void resetTrace()
{
    {
        // A stream that was not owned stays set after stopTrace; the tests'
        // own streams may already be gone.
        QEL_MutexLock lock(&traceLock);
        traceStream = nullptr;
    }
    setStandbyTrace(nullptr, 0);
    stopTrace();
    setTraceFlags(0);
    setTraceMaxSize(53687091200LL);
    QEL_StackTraceMark::setClock(nullptr);
}

// A trace on a string stream, without the header, for line tests.
class TraceCapture {
public:
    explicit TraceCapture(uint32_t flags)
    {
        resetTrace();
        startTrace(&mStream, false);
        setTraceFlags(flags);
        mStream.str("");
        mStream.clear();
    }
    ~TraceCapture() { resetTrace(); }
    std::string text() const { return mStream.str(); }
    std::string normalised() const { return normalise(mStream.str()); }
    std::ostringstream& stream() { return mStream; }

private:
    std::ostringstream mStream;
};

}  // namespace tracetest

#endif
