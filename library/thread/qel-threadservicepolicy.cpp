/*
 * Runs a service on a thread kept in mThread, where start() refuses while the earlier thread is
 * active, so callers go through join() before each further start.
 */
#include "library/thread/qel-threadservicepolicy.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
const char* const kSourceFile = "qel-threadservicepolicy";
}

QEL_ThreadServicePolicy::QEL_ThreadServicePolicy(QEL_Thread::Carrier carrier) : mMutex(), mThread(), mCarrier(carrier)
{}

QEL_ThreadServicePolicy::~QEL_ThreadServicePolicy() = default;

QEL_ThreadServicePolicy& QEL_ThreadServicePolicy::operator=(const QEL_ThreadServicePolicy& other)
{
    if (this != &other)
        raiseIllegalAccess(kSourceFile, __LINE__);
    return *this;
}

void QEL_ThreadServicePolicy::start(QEL_Service* pService)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    // The lock spans both the check and the start, so two simultaneous callers cannot both find
    // the policy idle.
    QEL_MutexLock lock(&mMutex);
    if (mThread.isActive())
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(kSourceFile), int32_t(__LINE__)),
                                        0);
    mThread = QEL_Thread(pService, mCarrier);
}

bool QEL_ThreadServicePolicy::isIdle()
{
    QEL_MutexLock lock(&mMutex);
    return !mThread.isActive();
}

void QEL_ThreadServicePolicy::join()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    // Waiting on a copy taken under the lock leaves start() and isIdle() free to answer during the
    // wait.
    QEL_Thread thread;
    {
        QEL_MutexLock lock(&mMutex);
        thread = mThread;
    }
    thread.join();
}
