#pragma once

#include <memory>

#include "common/pipeline/qel-queuedtask.h"
#include "common/pipeline/qel-taskclass.h"
#include "common/pipeline/qel-taskqueue.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-service.h"

// Decouples the thread that feeds it from the stages behind it. On backup the
// thread in front writes into the task's bounded queue and returns at once,
// while a dispatcher thread takes the messages out and writes them to the
// successor. On restore the dispatcher reads from the successor and queues,
// and the thread in front reads from the queue.
//
// Start order: the successor is started before the dispatcher, so the stages
// behind run before any message moves. A backup is closed by ending the
// queue behind the queued messages and waiting until the dispatcher has
// written everything before the end and stopped by itself; only then is the
// successor closed. Errors cross between the threads through the queue: a
// failure of the successor aborts (backup) or closes (restore) the queue with
// a copy of the failure as reason (the backup dispatcher also keeps it for the
// close); an abort puts AbortingException there.
//
// Memory bound of one task: the queue's 50 messages, one in the dispatcher's
// hands and one the writer fills (restore: 50 queued, one being read).
//
// Threading: two threads meet here, the one in front and the dispatcher; they
// share the task queue, which does its own locking, and the backup
// dispatcher's failure, under its own lock. The successor,
// policy and dispatcher pointers are changed only before start, under the
// task's state lock, and read under it. The successor's write and read run
// on the dispatcher thread, its closeBackup on the closing thread after the
// dispatcher has ended, its abort on the aborting thread. releaseResource
// waits for the dispatcher thread's end and so must not be called from it.
class QEL_AsyncTask : public QEL_TaskClass<QEL_AsyncTask, QEL_QueuedTask> {
public:
    static constexpr const char16_t* kClassName = u"QEL_AsyncTask";

    // The service that moves messages between the queue and the successor.
    // Shared through std::shared_ptr, as the thread that runs it requires.
    class Dispatcher : public QEL_Service {
    public:
        Dispatcher();
        ~Dispatcher() override;
        bool run() override = 0;
        bool handleException(QEL_Exception& exception) override = 0;
        // A copy of the failure that ended the dispatcher, or an empty
        // pointer (always, for this base).
        virtual QEL_OnlyPointer<QEL_Exception> findFailure();
    };

    // Takes the next data message from the queue and writes it to the
    // successor; its thread ends when the queue is closed and drained or the
    // successor fails, and a failure aborts the queue with it as reason and
    // is kept for the closing thread (the queue keeps no reason once it is
    // drained, and the last message may be the one that failed).
    class BackupDispatcher : public Dispatcher {
    public:
        BackupDispatcher(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue,
                         const QEL_CountedPointer<QEL_Task>& pcSuccessor);
        ~BackupDispatcher() override;
        bool run() override;
        bool handleException(QEL_Exception& exception) override;
        QEL_OnlyPointer<QEL_Exception> findFailure() override;

    protected:
        QEL_CountedPointer<QEL_TaskQueue> mpcQueue;
        QEL_CountedPointer<QEL_Task> mpcSuccessor;

    private:
        QEL_Mutex mFailureMutex;
        QEL_OnlyPointer<QEL_Exception> mpFailure;  // guarded by mFailureMutex; the first failure
    };

    // Reads the next message from the successor and queues it; at the end of
    // the data it closes the queue without reason, on a failure with it, so
    // the reader gets what was queued first.
    class RestoreDispatcher : public Dispatcher {
    public:
        RestoreDispatcher(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue,
                          const QEL_CountedPointer<QEL_Task>& pcSuccessor);
        ~RestoreDispatcher() override;
        bool run() override;
        bool handleException(QEL_Exception& exception) override;

    protected:
        QEL_CountedPointer<QEL_TaskQueue> mpcQueue;
        QEL_CountedPointer<QEL_Task> mpcSuccessor;
    };

    // A queued task without queue; the queue is made at start.
    QEL_AsyncTask(const std::shared_ptr<QEL_Service::Policy>& pcPolicy, Mode mode, uint32_t traceMask,
                  uint32_t dataTraceMask, const QEL_WString& type);
    QEL_AsyncTask(const QEL_AsyncTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_AsyncTask& operator=(const QEL_AsyncTask& other);
    // Aborts the task; failures are traced and ignored.
    ~QEL_AsyncTask() noexcept(false) override;

    // The successor's: the task has no allocator of its own, so it takes in
    // the blocks its successor wants.
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override;
    // Only before start (VQM9211E otherwise).
    void setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor) override;
    // May be empty.
    virtual QEL_CountedPointer<QEL_Task> getSuccessor();
    // Only before start (VQM9211E otherwise).
    virtual void setDispatchingPolicy(const std::shared_ptr<QEL_Service::Policy>& pcPolicy);
    // Both make the task's queue first when it has none.
    virtual std::shared_ptr<Dispatcher> createBackupDispatcher();
    virtual std::shared_ptr<Dispatcher> createRestoreDispatcher();

protected:
    void doStart() override;
    void doCloseBackup() override;
    void doReleaseResource() override;
    void doAbort() override;

private:
    void makeQueueIfNone();
    std::shared_ptr<Dispatcher> getDispatcher();
    void refuseAfterStart(int32_t line);
    // Waits until the dispatcher has stopped and its thread has ended.
    static void awaitEnd(const std::shared_ptr<Dispatcher>& pcDispatcher);

    std::shared_ptr<QEL_Service::Policy> mpcPolicy;  // guarded by the state lock
    std::shared_ptr<Dispatcher> mpcDispatcher;       // guarded by the state lock
    QEL_CountedPointer<QEL_Task> mpcSuccessor;       // guarded by the state lock
};
