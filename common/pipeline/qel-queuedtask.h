#pragma once

#include "common/pipeline/qel-task.h"
#include "common/pipeline/qel-taskclass.h"
#include "common/pipeline/qel-taskqueue.h"
#include "library/base/qel-countedpointer.h"
#include "library/thread/qel-mutex.h"

// A task whose input is a task queue: its write puts into the queue, its read
// takes from it, and the thread on the other side of the queue does the work.
// A queue closed with a reason gives the writer QEL_QueueClosedException with
// the reason's text, and the reader the reason itself once the queue is
// drained; closed without reason, the reader meets the end of the data.
// Several tasks may share one queue.
//
// Threading: mQueueMutex guards mpcQueue only, so that getQueue and hasQueue
// never wait for the task's state lock; setQueue takes the state lock first,
// then mQueueMutex.
class QEL_QueuedTask : public QEL_TaskClass<QEL_QueuedTask, QEL_Task> {
public:
    static constexpr const char16_t* kClassName = u"QEL_QueuedTask";

    QEL_QueuedTask(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue, Mode mode, uint32_t traceMask,
                   uint32_t dataTraceMask, const QEL_WString& type);
    QEL_QueuedTask(Mode mode, uint32_t traceMask, uint32_t dataTraceMask, const QEL_WString& type);
    QEL_QueuedTask(const QEL_QueuedTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_QueuedTask& operator=(const QEL_QueuedTask& other);
    ~QEL_QueuedTask() noexcept(false) override;

    // Only before the task is started (VQM9211E otherwise).
    void setQueue(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue);
    // May be empty.
    QEL_CountedPointer<QEL_TaskQueue> getQueue();
    bool hasQueue();

protected:
    // Without time limit; a closed queue's exception passes through.
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;

private:
    QEL_CountedPointer<QEL_TaskQueue> requireQueue();

    QEL_Mutex mQueueMutex;
    QEL_CountedPointer<QEL_TaskQueue> mpcQueue;  // guarded by mQueueMutex
};
