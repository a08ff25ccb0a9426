/*
 * Routes each message or text to a writer chosen anew at each call: the calling thread's own if it
 * has one, else the shared fallback. getCurrentWriter() makes that choice for all the forwarding
 * methods, so a writer changed by a setter takes effect from the next call. It returns a shared
 * pointer that lives until the forwarded call is over, so replacing the writer meanwhile cannot
 * destroy it in mid-call.
 */
#include "library/thread/qel-tlslogwriter.h"

#include "library/base/qel-exception.h"

QEL_TlsLogWriter::QEL_TlsLogWriter(const WriterPtr& pcFallback) : QEL_TlsLogWriter(0, pcFallback) {}

// The per-thread pointer starts out null, so a thread logs to the fallback until setThreadWriter()
// is called in it or, in mode 1, until it starts with its creator's writer.
QEL_TlsLogWriter::QEL_TlsLogWriter(int32_t mode, const WriterPtr& pcFallback)
    : mFallbackMutex(),
      mFallback(pcFallback ? pcFallback : std::make_shared<QEL_LogWriter>()),
      mThreadWriter(WriterPtr(), mode)
{}

QEL_TlsLogWriter& QEL_TlsLogWriter::operator=(const QEL_TlsLogWriter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_TlsLogWriter::~QEL_TlsLogWriter() = default;

void QEL_TlsLogWriter::setThreadWriter(const WriterPtr& pcWriter)
{
    mThreadWriter.set(pcWriter);
}

void QEL_TlsLogWriter::setFallbackWriter(const WriterPtr& pcWriter)
{
    QEL_MutexLock lock(&mFallbackMutex);
    mFallback = pcWriter;
}

QEL_TlsLogWriter::WriterPtr QEL_TlsLogWriter::getCurrentWriter()
{
    // The thread's writer is kept alive by the per-thread pointer while the
    // thread uses it, so a shared reference can be taken from it.
    QEL_LogWriter* pOwn = mThreadWriter.get();
    if (pOwn != nullptr)
        return pOwn->shared_from_this();
    // The lock covers only the copying of the pointer, not the logging, so a slow writer does not
    // hold up setFallbackWriter() or other threads' lookups.
    QEL_MutexLock lock(&mFallbackMutex);
    return mFallback;
}

void QEL_TlsLogWriter::log(const QEL_MsgString& message)
{
    getCurrentWriter()->log(message);
}

void QEL_TlsLogWriter::info(const QEL_MsgString& message)
{
    getCurrentWriter()->info(message);
}

void QEL_TlsLogWriter::warning(const QEL_MsgString& message)
{
    getCurrentWriter()->warning(message);
}

void QEL_TlsLogWriter::error(const QEL_MsgString& message)
{
    getCurrentWriter()->error(message);
}

void QEL_TlsLogWriter::print(const QEL_WString& text)
{
    getCurrentWriter()->print(text);
}

void QEL_TlsLogWriter::printSecondary(const QEL_WString& text)
{
    getCurrentWriter()->printSecondary(text);
}

void QEL_TlsLogWriter::logStamped(const QEL_MsgString& message, const QEL_WString& stamp)
{
    getCurrentWriter()->logStamped(message, stamp);
}

QEL_CString QEL_TlsLogWriter::getType()
{
    return getCurrentWriter()->getType();
}

bool QEL_TlsLogWriter::hasInfo()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::hasWarning()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::hasError()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::hasPrint()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::hasPrintSecondary()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::hasSecondaryOutput()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_TlsLogWriter::isOpen()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}
