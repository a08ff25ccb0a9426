/*
 * Acts as one numbered input of a shared multiplexer. On backup each message is stamped with the
 * input's index and a running sequence before it is queued; on restore the same counter checks
 * that messages leave the queue without a gap. Starting, committing and the last step of an abort
 * are passed to the multiplexer, which setSuccessor must have supplied first.
 */
#include "common/pipeline/qel-muxintask.h"

#include <string>

#include "common/pipeline/qel-muxtask.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

QEL_MuxInTask::QEL_MuxInTask(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue, uint64_t muxIndex, Mode mode,
                             uint32_t traceMask, uint32_t dataTraceMask, const QEL_WString& type)
    : QEL_TaskClass(pcQueue, mode, traceMask, dataTraceMask, type),
      mMuxIndex(muxIndex),
      mSequence{0, 0},
      mpcMux()
{
    QEL_TRACE(traceMask, "pcQueue.peek()=" << static_cast<const void*>(pcQueue.get()) << " muxIndex=" << muxIndex);
}

QEL_MuxInTask& QEL_MuxInTask::operator=(const QEL_MuxInTask& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_MuxInTask::~QEL_MuxInTask() noexcept(false) = default;

// Copies the pointer under the state lock and returns it by value, so the caller's copy keeps the
// multiplexer alive while it is used without the lock. Before setSuccessor has run, this raises
// VQM9203E, and so do the methods that rely on it.
QEL_CountedPointer<QEL_MuxTask> QEL_MuxInTask::requireMux()
{
    QEL_MutexLock lock(&getStateLock());
    if (mpcMux.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return mpcMux;
}

QEL_DataBlockAllocator::PropertyTable& QEL_MuxInTask::getPropertyTable()
{
    // The multiplexer lives as long as this input holds it.
    return requireMux()->getPropertyTable();
}

void QEL_MuxInTask::setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    QEL_MutexLock lock(&getStateLock());
    const int32_t state = getState();
    if (state != CREATED) {
        const std::string text = std::to_string(state);
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), text.c_str()));
    }
    // The link is kept in mpcMux and can be replaced only until the task leaves CREATED.
    mpcMux = QEL_CountedPointer<QEL_MuxTask>(&QEL_MuxTask::cast(*pcSuccessor));
}

void QEL_MuxInTask::doStart()
{
    QEL_TRACE(getTraceMask(), "QEL_MuxInTask::doStart()");
    // The first input that starts starts the multiplexer.
    requireMux()->startFromInput();
}

void QEL_MuxInTask::doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    // Both stamps must come before the queueing, which gives the message away. Numbers start at 0
    // for each input, so the index is needed to tell the streams apart.
    pMessage->setMuxIndex(static_cast<uint32_t>(mMuxIndex));
    pMessage->setSequence(mSequence);
    mSequence = addStruct64Uint32(mSequence, 1);
    QEL_QueuedTask::doWrite(std::move(pMessage));
}

QEL_OnlyPointer<QEL_DataMessage> QEL_MuxInTask::doRead()
{
    QEL_OnlyPointer<QEL_DataMessage> pMessage = QEL_QueuedTask::doRead();
    // The end of the stream carries no sequence, so it is passed on before the check and leaves
    // the counter alone.
    if (pMessage.get() == nullptr) {
        return pMessage;
    }
    const dsStruct64_t sequence = pMessage->getSequence();
    // Both halves must match. After blocks 0 and 1 the counter stands at 2, so a block numbered 3
    // (one lost) or 1 (a repeat) raises with the number found and the number expected.
    if (sequence.hi != mSequence.hi || sequence.lo != mSequence.lo) {
        throw QEL_IllegalParameterException(QEL_ZarnApi::formatStruct64(sequence),
                                            QEL_ZarnApi::formatStruct64(mSequence), __FILE__, __LINE__);
    }
    mSequence = addStruct64Uint32(mSequence, 1);
    return pMessage;
}

void QEL_MuxInTask::doCloseBackup()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, getTraceMask());
    QEL_TRACE(getTraceMask(), "QEL_MuxInTask::doCloseBackup()");
    const QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
    if (pcQueue.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The input's blocks are in the queue; the one that commits the stream
    // waits until the dispatcher has written every input's.
    requireMux()->commitData(*this);
}

void QEL_MuxInTask::doAbort()
{
    QEL_TRACE(getTraceMask(), "QEL_MuxInTask::doAbort()");
    // Only on restore is the queue aborted here, with no reason given. A failure of that is
    // ignored so that the multiplexer is still told to abandon this input's commit.
    if (getMode() == RESTORE) {
        const QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
        if (pcQueue.get() != nullptr) {
            ignoringFailure([&] { pcQueue->abort(QEL_OnlyPointer<QEL_Exception>()); });
        }
    }
    requireMux()->abortDataCommit(*this);
}
