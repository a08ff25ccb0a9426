/*
 * Forwards each report to the static default log, so the reporter keeps no state of its own.
 */
#include "library/thread/qel-logreporter.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaultlog.h"

QEL_LogReporter& QEL_LogReporter::operator=(const QEL_LogReporter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_LogReporter::~QEL_LogReporter() = default;

void QEL_LogReporter::warning(const QEL_MsgString& message)
{
    QEL_DefaultLog::warning(message);
}

void QEL_LogReporter::info(const QEL_MsgString& message)
{
    QEL_DefaultLog::info(message);
}

void QEL_LogReporter::error(const QEL_MsgString& message)
{
    QEL_DefaultLog::error(message);
}

void QEL_LogReporter::reportCallStack()
{
    // getWriter stands inside the try as well, so a failure to obtain the writer is swallowed like
    // one while writing.
    try {
        QEL_DefaultLog::getWriter()->logCallStack();
    } catch (...) {
    }
}
