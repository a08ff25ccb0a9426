#include "library/thread/qel-threadpool.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "library/thread/qel-threadlocalhelper.h"
#include "platform/korvane-servicehost.h"

namespace {

// Guarded by the pool's mutex, but for handle (written once before the
// worker is listed).
struct Worker {
    std::condition_variable wake;                        // bound to the pool's mutex
    QEL_PlatformThread::Procedure pProcedure = nullptr;  // the next work; null when none is waiting
    void* pArgument = nullptr;
    bool listed = false;  // in the parked list
    QEL_PlatformThread::Handle handle = 0;
};

// The worker the calling thread is; null on every other thread.
thread_local Worker* tlWorker = nullptr;

struct Pool {
    std::mutex mutex;
    std::vector<Worker*> parked;  // the most recently parked last: its stack is warm
    int32_t workers = 0;
    uint32_t processId = 0;  // whose workers these are
};

// Never destroyed: parked workers wait on it while static destructors run.
Pool& pool()
{
    static Pool* pPool = new Pool;
    return *pPool;
}

// Caller holds the pool's mutex; the list has room (reserved at each start).
// A listed worker has no work waiting and takes the next as soon as its
// current work (if any) has returned.
void list(Pool& shared, Worker* pWorker)
{
    if (!pWorker->listed) {
        shared.parked.push_back(pWorker);
        pWorker->listed = true;
    }
}

void workerLoop(void* pRaw)
{
    Worker* pWorker = static_cast<Worker*>(pRaw);
    tlWorker = pWorker;
    Pool& shared = pool();
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        while (pWorker->pProcedure == nullptr)
            pWorker->wake.wait(lock);
        const QEL_PlatformThread::Procedure pProcedure = pWorker->pProcedure;
        void* const pArgument = pWorker->pArgument;
        pWorker->pProcedure = nullptr;
        pWorker->pArgument = nullptr;
        lock.unlock();
        pProcedure(pArgument);
        QEL_ThreadLocalHelper::clearCallingThreadValues();
        lock.lock();
        // Work handed over after an early park is taken at once; listing the
        // worker again would let a second hand-out wait behind the first.
        if (pWorker->pProcedure == nullptr)
            list(shared, pWorker);
    }
}

}  // namespace

int32_t QEL_ThreadPool::run(QEL_PlatformThread::Procedure pProcedure, void* pArgument,
                            QEL_PlatformThread::Handle* pWorker)
{
    *pWorker = 0;
    Pool& shared = pool();
    const uint32_t processId = korvane::platform::ownProcessId();
    std::unique_lock<std::mutex> guard(shared.mutex);
    if (shared.processId != processId) {
        // A forked child: the parent's workers do not exist here.
        shared.parked.clear();
        shared.workers = 0;
        shared.processId = processId;
    }
    if (!shared.parked.empty()) {
        Worker* pParked = shared.parked.back();
        shared.parked.pop_back();
        pParked->listed = false;
        pParked->pProcedure = pProcedure;
        pParked->pArgument = pArgument;
        *pWorker = pParked->handle;
        // Woken with the mutex still held, the worker would only wait for
        // it, and wake this thread again when it takes it. Workers are never
        // destroyed, and a late wake-up finds the work taken or waiting.
        guard.unlock();
        pParked->wake.notify_one();
        return 0;
    }
    if (shared.workers >= kMaxWorkers)
        return -1;
    std::unique_ptr<Worker> pNew(new (std::nothrow) Worker);
    if (!pNew)
        return ENOMEM;
    // Reserved first, so that parking never allocates.
    try {
        shared.parked.reserve(static_cast<size_t>(shared.workers) + 1);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    pNew->pProcedure = pProcedure;
    pNew->pArgument = pArgument;
    QEL_PlatformThread::Handle handle = 0;
    const int32_t error = QEL_PlatformThread::start(&workerLoop, pNew.get(), &handle);
    if (error != 0)
        return error;
    // The worker waits for the mutex before it reads anything but its work.
    pNew->handle = handle;
    *pWorker = handle;
    pNew.release();
    ++shared.workers;
    return 0;
}

void QEL_ThreadPool::parkCallingWorker()
{
    Worker* pWorker = tlWorker;
    if (pWorker == nullptr)
        return;
    Pool& shared = pool();
    try {
        std::lock_guard<std::mutex> guard(shared.mutex);
        list(shared, pWorker);
    } catch (...) {
        // Unlisted, the worker parks itself when the work has returned.
    }
}

int32_t QEL_ThreadPool::getWorkerCount()
{
    Pool& shared = pool();
    std::lock_guard<std::mutex> guard(shared.mutex);
    return shared.processId == korvane::platform::ownProcessId() ? shared.workers : 0;
}
