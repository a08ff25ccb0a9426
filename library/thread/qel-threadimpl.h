#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADIMPL_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADIMPL_H

#include <memory>

#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadlocalhelper.h"
#include "platform/qel-platformthread.h"

// The state of one library thread, shared by every handle on it and by the
// running thread itself (through its start argument), so it lives until the
// last of them lets go.
//
// Threading contract: mMutex guards mRunning, mActive and mHandle; joiners wait on
// mJoinCondition under it. mpcService, mpInheritedValues and mParked are set by
// the starter before the platform thread exists or takes the work, and then
// belong to the new thread.
// mMutex and the process-wide thread-counter mutex are never held together.
class QEL_Thread::QEL_ThreadImpl : public std::enable_shared_from_this<QEL_Thread::QEL_ThreadImpl> {
public:
    QEL_ThreadImpl();
    virtual ~QEL_ThreadImpl();
    QEL_ThreadImpl(const QEL_ThreadImpl&) = delete;
    QEL_ThreadImpl& operator=(const QEL_ThreadImpl&) = delete;

    void start(const std::shared_ptr<Service>& pcService, Carrier carrier);
    void join();
    bool isActive();
    void setRunning(bool running);

    // Process-wide bookkeeping of library threads.
    static void registerThreadStart();
    static void registerThreadEnd(QEL_PlatformThread::Handle handle);
    static void joinAllThreads();
    static int32_t getRunningCount();
    // Platform threads started for library threads of their own.
    static int64_t getOwnStartCount();

private:
    static void threadProcedure(void* pArgument);

    QEL_Mutex mMutex;
    QEL_Condition mJoinCondition;  // bound to mMutex; signalled when mRunning changes
    bool mActive;                  // from a successful start until a join
    bool mRunning;                 // from before the start until the work has ended
    std::shared_ptr<Service> mpcService;
    QEL_ThreadLocalHelper::CapturedValues* mpInheritedValues;  // owned
    QEL_PlatformThread::Handle mHandle;
    bool mParked;  // carried by a pool worker, whose exit is never waited for
};

#endif
