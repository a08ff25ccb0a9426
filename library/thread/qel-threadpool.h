#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADPOOL_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADPOOL_H

#include <cstdint>

#include "platform/qel-platformthread.h"

// Platform threads parked between the library threads they carry, so that a
// short service (one file's feeder, one stream's dispatcher) does not pay a
// thread's start and end: clone, a fresh stack's page faults, and the unmap of
// stack and arena that every other thread of the process feels.
//
// A worker runs one procedure at a time. Afterwards it sets every thread-local
// slot of its own back to unset, so the next procedure begins as on a fresh
// thread (QEL_Thread installs the inherited values on top); then it parks. A
// worker keeps what the kernel gives a thread at its creation (signal mask,
// file-system ids) from the thread that created it, so a process whose
// threads differ in those does not hand its work to the pool.
//
// Workers are never ended: at most kMaxWorkers exist, and a hand-out that
// finds none parked when all exist is refused, so its caller starts a thread
// of its own. The pool is made on first use and never destroyed (a worker may
// still park while static destructors run at exit). After a fork the child
// has none of the parent's workers; the pool notices by the process id and
// starts afresh.
//
// Threading contract: every function may be called from any thread; the
// pool's mutex guards the parked list and the counts and is never held while
// a procedure runs.
class QEL_ThreadPool {
public:
    static constexpr int32_t kMaxWorkers = 64;

    // Runs pProcedure(pArgument) on a parked worker or on a new one, and
    // stores the worker's handle (for trace lines only: a worker's exit is
    // never waited for). Returns 0; the error number when a new worker could
    // not be started; -1 when the pool is full (nothing was started).
    static int32_t run(QEL_PlatformThread::Procedure pProcedure, void* pArgument, QEL_PlatformThread::Handle* pWorker);

    // Called by the work near its end, so that whoever waits for that end
    // finds the worker parked already: it counts as parked from now on and
    // takes work handed to it once the current work has returned. Does
    // nothing on a thread that is not a worker.
    static void parkCallingWorker();

    // Workers this process's pool has started.
    static int32_t getWorkerCount();

    QEL_ThreadPool() = delete;
};

#endif
