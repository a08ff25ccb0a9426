/*
 * Moves data messages through a task queue that other tasks may share. doWrite and doRead first
 * take a counted pointer of their own from requireQueue and then use the queue without holding
 * mQueueMutex, so a call that waits in the queue does not hold up getQueue or hasQueue. The queue
 * comes from a constructor or, while the state is still CREATED, from setQueue.
 */
#include "common/pipeline/qel-queuedtask.h"

#include <string>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

QEL_QueuedTask::QEL_QueuedTask(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue, Mode mode, uint32_t traceMask,
                               uint32_t dataTraceMask, const QEL_WString& type)
    : QEL_TaskClass(mode, type, traceMask, dataTraceMask),
      mQueueMutex(),
      mpcQueue(pcQueue)
{}

// Until setQueue supplies a queue, a write or read on a task built this way ends in VQM9203E from
// requireQueue.
QEL_QueuedTask::QEL_QueuedTask(Mode mode, uint32_t traceMask, uint32_t dataTraceMask, const QEL_WString& type)
    : QEL_TaskClass(mode, type, traceMask, dataTraceMask),
      mQueueMutex(),
      mpcQueue()
{}

QEL_QueuedTask& QEL_QueuedTask::operator=(const QEL_QueuedTask& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_QueuedTask::~QEL_QueuedTask() noexcept(false) = default;

void QEL_QueuedTask::setQueue(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue)
{
    QEL_TRACE(getTraceMask(), "QEL_QueuedTask::setQueue(QEL_CountedPointer<QEL_TaskQueue> pcQueue)");
    QEL_MutexLock lock(&getStateLock());
    const int32_t state = getState();
    if (state != CREATED) {
        const std::string text = std::to_string(state);
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), text.c_str()));
    }
    // Declared before queueLock so that it is destroyed after it: if this was the last reference
    // to the old queue, that queue is destroyed once mQueueMutex is free again, though still under
    // the state lock.
    QEL_CountedPointer<QEL_TaskQueue> pcOld;
    QEL_MutexLock queueLock(&mQueueMutex);
    pcOld = mpcQueue;
    mpcQueue = pcQueue;
}

QEL_CountedPointer<QEL_TaskQueue> QEL_QueuedTask::getQueue()
{
    QEL_TRACE(getDataTraceMask(), "QEL_QueuedTask::getQueue()");
    QEL_MutexLock lock(&mQueueMutex);
    return mpcQueue;
}

bool QEL_QueuedTask::hasQueue()
{
    QEL_TRACE(getDataTraceMask(), "QEL_QueuedTask::hasQueue()");
    QEL_MutexLock lock(&mQueueMutex);
    return mpcQueue.get() != nullptr;
}

QEL_CountedPointer<QEL_TaskQueue> QEL_QueuedTask::requireQueue()
{
    QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
    if (pcQueue.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcQueue;
}

void QEL_QueuedTask::doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    const QEL_CountedPointer<QEL_TaskQueue> pcQueue = requireQueue();
    pcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(pMessage.release()), 0);
}

QEL_OnlyPointer<QEL_DataMessage> QEL_QueuedTask::doRead()
{
    const QEL_CountedPointer<QEL_TaskQueue> pcQueue = requireQueue();
    // Every restored file's reader meets the end of its queue: not through an
    // exception (about 25 k instructions each, thrown on the road).
    QEL_OnlyPointer<QEL_TaskMessage> pMessage = pcQueue->getOrEnd();
    if (pMessage.get() == nullptr) {
        // Once the closed queue is drained its reason is final.
        const QEL_OnlyPointer<QEL_Exception> pReason = pcQueue->findReason();
        if (pReason.get() != nullptr) {
            pReason->raise();
        }
        // An empty pointer stands for the end of the data: the queue was closed without a reason
        // and is drained.
        return QEL_OnlyPointer<QEL_DataMessage>();
    }
    // Tested while pMessage still owns the message, so that the throw frees it. Only after the
    // test is it released and cast statically.
    if (dynamic_cast<QEL_DataMessage*>(pMessage.get()) == nullptr) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return QEL_OnlyPointer<QEL_DataMessage>(static_cast<QEL_DataMessage*>(pMessage.release()));
}
