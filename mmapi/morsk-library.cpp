/*
 * Keeps three texts in fixed character arrays: two shared by the process behind one lock, and one
 * for each thread without a lock. Setters cut a text to its array; readers get either a copy or a
 * pointer to the array itself.
 */
#include "mmapi/morsk-library.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex stateLock;
char traceFileName[512];  // stateLock
char startupError[1024];  // stateLock; written once, by the start-up
// Plain bytes: nothing to destroy when a thread ends after the library was
// unloaded.
thread_local char sessionlessError[1024];
thread_local bool sessionlessErrorSet = false;

}  // namespace

namespace morsk {

void setTraceFileName(const char* pName)
{
    std::lock_guard<std::mutex> lock(stateLock);
    // strncpy writes no terminator when the name fills the space, hence the explicit one below.
    std::strncpy(traceFileName, pName, sizeof(traceFileName) - 1);
    traceFileName[sizeof(traceFileName) - 1] = '\0';
}

QEL_CString getTraceFileName()
{
    std::lock_guard<std::mutex> lock(stateLock);
    return QEL_CString(traceFileName);
}

void setStartupError(const QEL_CString& text)
{
    std::lock_guard<std::mutex> lock(stateLock);
    std::strncpy(startupError, text.data(), sizeof(startupError) - 1);
    startupError[sizeof(startupError) - 1] = '\0';
}

QEL_CString getStartupError()
{
    std::lock_guard<std::mutex> lock(stateLock);
    return QEL_CString(startupError);
}

const char* startupErrorData()
{
    std::lock_guard<std::mutex> lock(stateLock);
    return startupError;
}

void setSessionlessError(const QEL_CString& text)
{
    std::strncpy(sessionlessError, text.data(), sizeof(sessionlessError) - 1);
    sessionlessError[sizeof(sessionlessError) - 1] = '\0';
    sessionlessErrorSet = true;
}

void forgetSessionlessError()
{
    sessionlessErrorSet = false;
}

const char* sessionlessErrorData()
{
    // The flag, not the text, tells whether a failure is kept, so an empty text still counts as
    // one.
    return sessionlessErrorSet ? sessionlessError : nullptr;
}

}  // namespace morsk
