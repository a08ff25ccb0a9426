/*
 * Turns string-stream contents into the system's strings by pointer and length, and fetches the C
 * library's error descriptions under a mutex.
 */
#include "library/base/qel-formathelpers.h"

#include <cstring>
#include <string>

#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

namespace {
QEL_Mutex gErrnoTextMutex;  // serialises strerror, whose buffer is shared

QEL_CString fromStd(const std::string& text)
{
    return QEL_CString(text.data(), text.size());
}
}  // namespace

QEL_CString QEL_cstringize(const std::ostringstream& stream)
{
    return fromStd(stream.str());
}

QEL_CString QEL_cstringize(const std::stringstream& stream)
{
    return fromStd(stream.str());
}

QEL_WString streamToWString(const std::ostringstream& stream)
{
    std::string text = stream.str();
    return QEL_WString(text.data(), text.size());
}

QEL_WString streamToWString(const std::stringstream& stream)
{
    // Held in a named string because str() returns a temporary, and data() and size() must refer
    // to the same living object.
    std::string text = stream.str();
    return QEL_WString(text.data(), text.size());
}

QEL_CString qel_errno_text(int32_t errorNumber)
{
    QEL_CString text;
    {
        QEL_MutexLock lock(&gErrnoTextMutex);
        // Built while the lock is held, since a later strerror call may overwrite the shared
        // buffer.
        text = QEL_CString(std::strerror(errorNumber));
    }
    QEL_TRACE(APPLICATION_MAX, "qel_errno_text(error_number) = " << text);
    return text;
}
