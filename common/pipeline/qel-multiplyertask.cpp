/*
 * Fans one stream out to several successor tasks on backup and reads it back from one of them on
 * restore, moving to the next when a read fails. Successors must be set before the start, which
 * builds one allocator per successor for backup or hands the collected properties to the
 * successors for restore. The failover rests on two values shared by doRead and the error handler:
 * the index of the copy in use and the number of reads that have returned. An abort from another
 * thread reaches a running switch through a flag with its own lock.
 */
#include "common/pipeline/qel-multiplyertask.h"

#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {
// kControl traces the steps of the task's life and of a copy switch; kData traces calls made once
// per block.
constexpr uint32_t kControl = 0x4400;
constexpr uint32_t kData = 0x8000;
}  // namespace

QEL_MultiplyerTask::QEL_MultiplyerTask(Mode mode, const QEL_WString& name, uint32_t traceMask, uint32_t dataTraceMask)
    : QEL_TaskClass(mode, name, traceMask, dataTraceMask),
      mSuccessors(),
      mAllocators(),
      mProperties(),
      mActualReadTask(0),
      mBlocksRead(0),
      mAbortLock(),
      mAborted(false)
{
    setErrorHandler(QEL_OnlyPointer<ErrorHandler>(new MultiplyerErrorHandler()));
}

QEL_MultiplyerTask& QEL_MultiplyerTask::operator=(const QEL_MultiplyerTask& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_MultiplyerTask::~QEL_MultiplyerTask() noexcept(false) = default;

void QEL_MultiplyerTask::setSuccessor(uint64_t index, const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    QEL_TRACE(kControl, "setSuccessor: " << index);
    QEL_MutexLock lock(&getStateLock());
    if (getState() != CREATED) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                                                      std::to_string(getState()).c_str()));
    }
    // Inserting moves later successors up: C put at 1 into A, B gives A, C, B. The order matters
    // on restore, where reading begins with position 0 and fails over upwards.
    if (index > mSuccessors.size()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    mSuccessors.insert(mSuccessors.begin() + static_cast<std::ptrdiff_t>(index), pcSuccessor);
}

QEL_Stopwatch QEL_MultiplyerTask::getPerformance()
{
    QEL_Stopwatch own = QEL_Task::getPerformance();
    for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
        const QEL_Stopwatch next = pcSuccessor->getPerformance();
        // Successors are subtracted one after another and the net time is held at 0 after each
        // step: 100 less 70 leaves 30, and less 50 then gives 0, not -20.
        const int64_t net = own.getNetDuration() - next.getNetDuration();
        own.setNet(own.getHits() - next.getHits(), net < 0 ? 0 : net);
    }
    return own;
}

void QEL_MultiplyerTask::doStart()
{
    QEL_TRACE(kControl, "doStart");
    const int32_t mode = getMode();
    if (mode != BACKUP && mode != RESTORE) {
        throw QEL_IllegalParameterException(std::to_string(mode).c_str(), "BACKUP, RESTORE", __FILE__, __LINE__);
    }
    if (mode == RESTORE) {
        // Nothing to merge leaves the successors' tables as they are: one
        // that is already closed would refuse even an empty merge.
        if (mProperties.entries() > 0) {
            for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
                pcSuccessor->getPropertyTable().addProperties(mProperties);
            }
        }
    } else {
        // Allocators are pushed in successor order because doWrite pairs the two vectors by index.
        // Clearing first keeps that pairing if entries were left from before.
        mAllocators.clear();
        mAllocators.reserve(mSuccessors.size());
        for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
            mAllocators.push_back(createAllocator(pcSuccessor->getPropertyTable()));
        }
    }
    // Successors start only after their properties or allocators are set up. On restore the spare
    // copies start too, so a switch can read from them straight away.
    for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
        pcSuccessor->start();
    }
}

void QEL_MultiplyerTask::doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    QEL_TRACE(kData, "doWrite");
    for (size_t i = 0; i < mSuccessors.size(); ++i) {
        QEL_OnlyPointer<QEL_DataMessage> pCopy(new QEL_DataMessage(*pMessage, mAllocators.at(i)));
        mSuccessors[i]->write(std::move(pCopy));
    }
}

QEL_OnlyPointer<QEL_DataMessage> QEL_MultiplyerTask::doRead()
{
    QEL_TRACE(kData, "doRead");
    // A read that throws never reaches the increment, so the count holds only reads that returned,
    // which is what a new copy has to skip.
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mSuccessors.at(mActualReadTask)->read();
    ++mBlocksRead;
    return pMessage;
}

void QEL_MultiplyerTask::doCloseBackup()
{
    QEL_TRACE(kControl, "doCloseBackup");
    for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
        pcSuccessor->closeBackup();
    }
}

void QEL_MultiplyerTask::doAbort()
{
    QEL_TRACE(kControl, "doAbort");
    {
        // The flag is set before the successors are aborted, so a switch that gets control back
        // from a read finds it. The lock is given up first, since isAborted needs it while the
        // successors' aborts run.
        QEL_MutexLock lock(&mAbortLock);
        mAborted = true;
    }
    for (const QEL_CountedPointer<QEL_Task>& pcSuccessor : mSuccessors) {
        // Each successor has its own try, so one that fails to abort does not keep the rest from
        // being aborted.
        try {
            pcSuccessor->abort(false);
        } catch (const QEL_Exception& e) {
            traceIgnored(e);
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }
}

bool QEL_MultiplyerTask::isAborted()
{
    QEL_MutexLock lock(&mAbortLock);
    return mAborted;
}

// Called with the state lock held. If copy 0 fails after 5 blocks, the index becomes 1 and 5
// blocks of copy 1 are read and dropped. They are read from the copy directly, not through doRead,
// so mBlocksRead stays 5 and a further switch to copy 2 skips the same 5.
bool QEL_MultiplyerTask::switchToNextCopy(QEL_Exception& first)
{
    // The position moves before anything else can fail, so that every
    // attempt, whatever it meets, uses up one copy and the switch ends.
    const uint64_t skip = mBlocksRead;
    ++mActualReadTask;
    QEL_DefaultLog::warning(first.getMessage());
    QEL_DefaultLog::info(QEL_MsgString(7061, "VQM7061I"));
    QEL_TRACE(kControl, "multiplyerTask.mActualReadTask"
                            << "=" << mActualReadTask);
    QEL_TRACE(kControl, "going to skip " << skip << " blocks");
    QEL_Task& copy = *mSuccessors.at(mActualReadTask);
    for (uint64_t i = 0; i < skip; ++i) {
        bool ended;
        {
            // The state lock is free for the length of the read, which may block, so that another
            // thread can take it meanwhile; it is held again before the abort check.
            FullRelease released(getStateLock());
            ended = copy.read().get() == nullptr;
        }
        // A copy shorter than what was delivered cannot supply the rest of
        // the stream: going on with it would end the restore early as if it
        // were complete.
        if (ended) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                              ("copy " + std::to_string(mActualReadTask) + " ended after " + std::to_string(i) +
                               " of " + std::to_string(skip) + " blocks")
                                  .c_str()));
        }
        // After an abort the state is not set back to RUNNING, so the switch cannot revive a task
        // that is being stopped.
        if (isAborted()) {
            return false;
        }
    }
    setState(RUNNING);
    return true;
}

void QEL_MultiplyerTask::MultiplyerErrorHandler::onReadError(QEL_Exception& exception, QEL_Task& task,
                                                             int32_t /*oldState*/)
{
    QEL_TRACE(TRACE_ALL, "onReadError: " << exception.getMessage().toAscii().data() << " in "
                                         << task.getClassName().toAscii().data());
    QEL_MultiplyerTask& multiplier = QEL_MultiplyerTask::cast(task);
    QEL_MutexLock lock(&multiplier.getStateLock());
    // With three copies and a failure on copy 0, this tries copy 1, then copy 2, and gives up when
    // 2 + 1 reaches the count. Returning there or on an abort leaves the state as it is; only a
    // completed switch sets RUNNING. Adding 1 to the index, rather than taking 1 from the unsigned
    // size, also covers an empty list.
    for (;;) {
        if (multiplier.mActualReadTask + 1 >= multiplier.mSuccessors.size()) {
            return;
        }
        if (multiplier.isAborted()) {
            return;
        }
        try {
            multiplier.switchToNextCopy(exception);
            return;
        } catch (const QEL_Exception& e) {
            QEL_DefaultLog::warning(e.getMessage());
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "unknown exception caught");
        }
    }
}
