#include "library/thread/qel-threadimpl.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-threadpool.h"

#include <atomic>

#include "library/thread/qel-threadlocalcountedpointerhelper.h"

namespace {

const char* const kSourceFile = "qel-thread";

// The message of an exception for a trace line, narrowed by keeping the low
// byte of each character.
QEL_CString traceText(const QEL_Exception& exception)
{
    return exception.getMessage().toAscii();
}

// The bookkeeping outlives every static object: a library thread may still end
// while static destructors run at process exit.
QEL_Mutex& counterMutex()
{
    static QEL_Mutex* pMutex = new QEL_Mutex;
    return *pMutex;
}

// Bound to counterMutex(); signalled when the running count falls to 0.
QEL_Condition& allThreadsJoined()
{
    static QEL_Condition* pCondition = new QEL_Condition(&counterMutex());
    return *pCondition;
}

// Guarded by counterMutex().
int32_t sThreadCounter = 0;
// The most recently ended library thread whose exit has not yet been waited
// for; 0 when none. Each ending thread waits for its predecessor, so at most
// one ended thread's handle is open at any time.
QEL_PlatformThread::Handle sLastThread = 0;

std::atomic<int64_t> sOwnStarts{0};

void waitForLastThread(const char* pWhat)
{
    if (sLastThread == 0)
        return;
    QEL_TRACE(0x10400, pWhat << sLastThread);
    if (QEL_PlatformThread::waitForExitAndClose(sLastThread) != 0)
        QEL_TRACE(0x10400, "close failed!!!");
    sLastThread = 0;
}

}  // namespace

QEL_Thread::QEL_ThreadImpl::QEL_ThreadImpl()
    : mMutex(),
      mJoinCondition(&mMutex),
      mActive(false),
      mRunning(false),
      mpcService(),
      mpInheritedValues(nullptr),
      mHandle(0),
      mParked(false)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
}

QEL_Thread::QEL_ThreadImpl::~QEL_ThreadImpl()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(0x400, "dtor for " << mHandle);
    QEL_ThreadLocalHelper::discardInheritedValues(mpInheritedValues);
}

bool QEL_Thread::QEL_ThreadImpl::isActive()
{
    QEL_MutexLock lock(&mMutex);
    return mActive;
}

void QEL_Thread::QEL_ThreadImpl::setRunning(bool running)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    QEL_MutexLock lock(&mMutex);
    mRunning = running;
    mJoinCondition.signal();
}

void QEL_Thread::QEL_ThreadImpl::start(const std::shared_ptr<Service>& pcService, Carrier carrier)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    {
        // Taken before the platform thread exists, so that neither a second
        // start nor a join through another handle can slip in between.
        QEL_MutexLock lock(&mMutex);
        if (mActive) {
            QEL_TRACE(0x10400, "tried to start active thread");
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(kSourceFile), int32_t(__LINE__)), 0);
        }
        mActive = true;
        mRunning = true;
    }
    QEL_TRACE(0x10400, "pcThreadImpl.isValid()"
                           << "=" << 1);
    mpcService = pcService;
    auto* ppcSelf = new std::shared_ptr<QEL_ThreadImpl>(shared_from_this());
    bool prepared = false;
    try {
        QEL_ThreadLocalCountedPointerHelper::prepareThreadStart();
        prepared = true;
        mpInheritedValues = QEL_ThreadLocalHelper::captureInheritedValues();
        registerThreadStart();
    } catch (...) {
        mpcService.reset();
        delete ppcSelf;
        QEL_ThreadLocalHelper::discardInheritedValues(mpInheritedValues);
        mpInheritedValues = nullptr;
        if (prepared)
            QEL_ThreadLocalCountedPointerHelper::cancelThreadStart();
        QEL_MutexLock lock(&mMutex);
        mActive = false;
        mRunning = false;
        throw;
    }
    QEL_PlatformThread::Handle handle = 0;
    int32_t error = -1;
    if (carrier == Carrier::PARKED) {
        // Written before the hand-out: the worker may read it at once.
        mParked = true;
        error = QEL_ThreadPool::run(&threadProcedure, ppcSelf, &handle);
        if (error != 0)
            mParked = false;
    }
    if (error != 0) {
        error = QEL_PlatformThread::start(&threadProcedure, ppcSelf, &handle);
        if (error == 0)
            sOwnStarts.fetch_add(1, std::memory_order_relaxed);
    }
    if (error != 0) {
        registerThreadEnd(0);
        mpcService.reset();
        delete ppcSelf;
        QEL_ThreadLocalHelper::discardInheritedValues(mpInheritedValues);
        mpInheritedValues = nullptr;
        {
            QEL_MutexLock lock(&mMutex);
            mActive = false;
            mRunning = false;
            mJoinCondition.signal();
        }
        QEL_ThreadLocalCountedPointerHelper::cancelThreadStart();
        throw QEL_ErrnoException(error, kSourceFile, __LINE__);
    }
    {
        QEL_MutexLock lock(&mMutex);
        mHandle = handle;
    }
    // A pthread handle is the thread's id as well.
    QEL_TRACE(0x10400, "Created Thread id = " << std::hex << handle << std::dec << "(" << handle << ") with handle = "
                                              << std::hex << handle << std::dec << "(" << handle << ") from\n"
                                              << QEL_StackTraceMark::getCallStack().data());
}

void QEL_Thread::QEL_ThreadImpl::join()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    QEL_MutexLock lock(&mMutex);
    QEL_TRACE(0x10400, "joining thread: " << mHandle);
    while (mRunning)
        mJoinCondition.wait();
    mActive = false;
    QEL_TRACE(0x10400, "joined thread successfully");
}

void QEL_Thread::QEL_ThreadImpl::threadProcedure(void* pArgument)
{
    auto* ppcImpl = static_cast<std::shared_ptr<QEL_ThreadImpl>*>(pArgument);
    QEL_ThreadImpl* pImpl = ppcImpl->get();
    // The outermost mark of the thread: its end frees the thread's levels.
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    try {
        QEL_ThreadLocalHelper::installInheritedValues(pImpl->mpInheritedValues);
        pImpl->mpcService->runThread();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(0x10400, "Thread terminated with errors: " << traceText(e));
    } catch (...) {
        QEL_TRACE(0x10400, "Thread terminated with errors: (...)");
    }
    // The thread's own handle, equal to what its creator stores in mHandle;
    // read here because the creator may not have stored it yet. A pool worker
    // goes on after this work, so no one waits for its exit.
    const QEL_PlatformThread::Handle handle = pImpl->mParked ? 0 : QEL_PlatformThread::self();
    try {
        QEL_TRACE(0x10400, "Releasing Service");
        pImpl->mpcService.reset();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(0x10400, "failed: " << traceText(e));
    } catch (...) {
        QEL_TRACE(0x10400, "failed: (...)");
    }
    try {
        QEL_TRACE(0x10400, "ppcImpl"
                               << "=" << static_cast<const void*>(ppcImpl));
        try {
            QEL_ThreadLocalCountedPointerHelper::finishThread();
        } catch (const QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, traceText(e) << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    } catch (const QEL_Exception& e) {
        QEL_TRACE(0x10400, "failed: " << traceText(e));
    } catch (...) {
        QEL_TRACE(0x10400, "failed: (...)");
    }
    // The thread leaves the running count before its joiners wake, so a
    // joiner that counts the running threads no longer finds it; the rest of
    // its way out is waited for through its platform handle, by the next
    // thread to end or by joinAllThreads.
    // A worker is parked before anyone learns of the end, so the next start
    // after a join finds it.
    if (pImpl->mParked)
        QEL_ThreadPool::parkCallingWorker();
    try {
        registerThreadEnd(handle);
    } catch (...) {
    }
    try {
        pImpl->setRunning(false);
        delete ppcImpl;  // may destroy the thread state
    } catch (const QEL_Exception& e) {
        QEL_TRACE(0x10400, "failed: " << traceText(e));
    } catch (...) {
        QEL_TRACE(0x10400, "failed: (...)");
    }
}

void QEL_Thread::QEL_ThreadImpl::registerThreadStart()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    QEL_MutexLock lock(&counterMutex());
    allThreadsJoined();
    ++sThreadCounter;
}

void QEL_Thread::QEL_ThreadImpl::registerThreadEnd(QEL_PlatformThread::Handle handle)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    QEL_MutexLock lock(&counterMutex());
    waitForLastThread("wait for previous thread ");
    --sThreadCounter;
    QEL_TRACE(0x10400, "mThreadCounter"
                           << "=" << sThreadCounter);
    sLastThread = handle;
    QEL_TRACE(0x10400, "mLastThreadID"
                           << "=" << sLastThread);
    if (sThreadCounter <= 0)
        allThreadsJoined().signal();
}

void QEL_Thread::QEL_ThreadImpl::joinAllThreads()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
    QEL_TRACE(0x10400, "joining all threads");
    QEL_MutexLock lock(&counterMutex());
    while (sThreadCounter > 0)
        allThreadsJoined().wait();
    waitForLastThread("wait for final thread ");
}

int32_t QEL_Thread::QEL_ThreadImpl::getRunningCount()
{
    QEL_MutexLock lock(&counterMutex());
    return sThreadCounter;
}

int64_t QEL_Thread::QEL_ThreadImpl::getOwnStartCount()
{
    return sOwnStarts.load(std::memory_order_relaxed);
}
