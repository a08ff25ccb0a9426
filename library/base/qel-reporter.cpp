/*
 * Keeps the installed implementation in one process-wide pointer and forwards messages to it with
 * the reporter lock held for the whole call. A setReporter on another thread therefore waits until
 * a running call has returned, and the caller may delete the implementation it gets back.
 */
#include "library/base/qel-reporter.h"

#include <atomic>
#include <memory>

#include "library/base/qel-exception.h"
#include "library/thread/qel-mutex.h"

namespace {

QEL_Mutex gReporterLock;
std::unique_ptr<QEL_Reporter::ReporterImpl> gpImpl;  // guarded by gReporterLock
std::atomic<bool> gHasImpl{false};                   // mirrors gpImpl for the unlocked query

}  // namespace

QEL_Reporter::ReporterImpl::~ReporterImpl() = default;

QEL_Reporter::~QEL_Reporter() = default;

QEL_Reporter& QEL_Reporter::operator=(const QEL_Reporter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_Reporter::ReporterImpl* QEL_Reporter::setReporter(ReporterImpl* pImpl)
{
    QEL_MutexLock lock(&gReporterLock);
    ReporterImpl* previous = gpImpl.release();
    gpImpl.reset(pImpl);
    // Stored before the lock is released, so the flag and gpImpl agree for whoever holds it.
    // hasNoReporter takes no lock, so its answer may be outdated as soon as it is given.
    gHasImpl = pImpl != nullptr;
    return previous;
}

bool QEL_Reporter::hasNoReporter()
{
    return !gHasImpl;
}

void QEL_Reporter::warning(QEL_MsgString message)
{
    QEL_MutexLock lock(&gReporterLock);
    if (gpImpl)
        gpImpl->warning(message);
}

void QEL_Reporter::info(QEL_MsgString message)
{
    QEL_MutexLock lock(&gReporterLock);
    if (gpImpl)
        gpImpl->info(message);
}

void QEL_Reporter::error(QEL_MsgString message)
{
    QEL_MutexLock lock(&gReporterLock);
    if (gpImpl)
        gpImpl->error(message);
}

void QEL_Reporter::reportCallStack()
{
    QEL_MutexLock lock(&gReporterLock);
    if (gpImpl)
        gpImpl->reportCallStack();
}
