#pragma once

#include "common/pipeline/qel-messagequeue.h"
#include "common/pipeline/qel-taskmessage.h"
#include "library/base/qel-onlypointer.h"

// The queue between two pipeline stages that run on different threads,
// bounded at 50 task messages, which limits the memory a fast writer can tie
// up ahead of a slow stage. Its get carries out the control messages it meets
// and hands out data messages only.
//
// Threading: that of QEL_MessageQueue; control messages are carried out on
// the getting thread, outside the queue's lock.
class QEL_TaskQueue : public QEL_MessageQueue<QEL_TaskMessage> {
public:
    static constexpr uint32_t BOUND = 50;

    QEL_TaskQueue();
    QEL_TaskQueue(const QEL_TaskQueue&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_TaskQueue& operator=(const QEL_TaskQueue& other);
    ~QEL_TaskQueue() noexcept(false) override;

    // The next data message, waiting without time limit. A control message is
    // handed to its action on the way; a message of unknown kind raises
    // VQM9202E and is destroyed.
    QEL_OnlyPointer<QEL_TaskMessage> get();
    // The same, but the end of a closed queue is an empty pointer instead of
    // QEL_QueueClosedException.
    QEL_OnlyPointer<QEL_TaskMessage> getOrEnd();

private:
    QEL_OnlyPointer<QEL_TaskMessage> take(bool raiseAtEnd);
};
