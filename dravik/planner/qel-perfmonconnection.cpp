/*
 * Passes records to a shared portal, one sender at a time, and drops the portal at the first
 * failure. The pointer and the flag change together under one mutex, and send tests both before it
 * builds a record. When open, close or send gives up a portal, a local declared ahead of the lock
 * keeps it alive until the mutex is free, since locals are destroyed in reverse order.
 */
#include "dravik/planner/qel-perfmonconnection.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

QEL_PerfMonConnection::QEL_PerfMonConnection() = default;

QEL_PerfMonConnection::~QEL_PerfMonConnection() = default;

void QEL_PerfMonConnection::open(const QEL_CountedPointer<QEL_BufferedPortal>& pcPortal)
{
    QEL_CountedPointer<QEL_BufferedPortal> pcOld;
    QEL_MutexLock lock(&mMutex);
    pcOld = mpcPortal;
    mpcPortal = pcPortal;
    // A null portal leaves the monitor off, so opening with one has the effect of close.
    mOn = pcPortal.get() != nullptr;
}

void QEL_PerfMonConnection::close()
{
    QEL_CountedPointer<QEL_BufferedPortal> pcReleased;
    QEL_MutexLock lock(&mMutex);
    pcReleased = mpcPortal;
    mpcPortal = QEL_CountedPointer<QEL_BufferedPortal>();
    mOn = false;
}

bool QEL_PerfMonConnection::isOn()
{
    QEL_MutexLock lock(&mMutex);
    return mOn && mpcPortal.get() != nullptr;
}

QEL_CountedPointer<QEL_BufferedPortal> QEL_PerfMonConnection::getPortal()
{
    QEL_MutexLock lock(&mMutex);
    return mpcPortal;
}

int32_t QEL_PerfMonConnection::send(const char* pSending, const std::function<std::string()>& build, uint64_t timeLimit,
                                    bool logFailure)
{
    // Declared before the lock, so a released portal goes after it.
    QEL_CountedPointer<QEL_BufferedPortal> pcReleased;
    QEL_MutexLock lock(&mMutex);
    if (!mOn || mpcPortal.get() == nullptr) {
        return 0;
    }
    // Only a QEL_Exception replaces this placeholder; any other exception brings no message of its
    // own to log.
    QEL_MsgString problem(-1, QEL_WString(), nullptr);
    try {
        const std::string record = build();
        QEL_TRACE(DRAVIK_MIN, pSending);
        mpcPortal->writeAtLeast(record.data(), record.size(), timeLimit);
        return 0;
    } catch (const QEL_Exception& exception) {
        problem = exception.getMsgString();
        QEL_TRACE(DRAVIK_MIN, "exception: " << problem.toAscii().data());
    } catch (...) {
        QEL_TRACE(DRAVIK_MIN, "unknown exception");
    }
    if (logFailure && !problem.isEmpty()) {
        QEL_DefaultLog::log(problem);
    }
    // Only one sender gets 1 for a failure: later ones find the flag cleared and get 0 until open
    // is called again.
    mOn = false;
    QEL_DefaultLog::warning(QEL_MsgString(1223, "VQM1223W"));
    pcReleased = mpcPortal;
    mpcPortal = QEL_CountedPointer<QEL_BufferedPortal>();
    return 1;
}
