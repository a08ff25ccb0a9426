/*
 * Joins the blocks of several inputs into one stored stream and, on restore, hands them back by
 * mux index. On backup the inputs fill one shared queue; commitData holds each closing input until
 * the others have closed, aborted or gone, then one of them drains the queue, closes the successor
 * and leaves an outcome for the rest. On restore the dispatcher's run moves one message per call
 * from the source to the queue of its index. Inputs and their queues are made by getInput before
 * the start, and the flags in mCommitMutex's care decide who waits, who commits and when an abort
 * goes downstream.
 */
#include "common/pipeline/qel-muxtask.h"

#include <new>
#include <string>

#include "common/pipeline/qel-barriermessage.h"
#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-scopedcount.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-barrier.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// VQM9206E: the index, and " < " with the bound.
[[noreturn]] void refuseIndex(uint64_t index, uint64_t bound, int32_t line)
{
    const std::string value = std::to_string(index);
    const std::string limit = " < " + std::to_string(bound);
    throw QEL_IllegalParameterException(value.c_str(), limit.c_str(), __FILE__, line);
}

// The number is a task state, a mode or a count of missing inputs, depending on the caller; the
// line passed in tells which.
[[noreturn]] void refuseWithState(int64_t value, int32_t line)
{
    const std::string text = std::to_string(value);
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text.c_str()));
}

}  // namespace

// ---- restore dispatcher ----------------------------------------------------

QEL_MuxTask::MuxRestoreDispatcher::MuxRestoreDispatcher(uint64_t length)
    : RestoreDispatcher(QEL_CountedPointer<QEL_TaskQueue>(), QEL_CountedPointer<QEL_Task>()),
      mppcQueue(length),
      mLength(length)
{}

QEL_MuxTask::MuxRestoreDispatcher::~MuxRestoreDispatcher() = default;

void QEL_MuxTask::MuxRestoreDispatcher::setQueue(uint64_t index, const QEL_CountedPointer<QEL_TaskQueue>& pcQueue)
{
    // The queue array is empty only for a length of 0, where no index could fit; that is reported
    // as a wrong state, not as a wrong index.
    if (mppcQueue.empty()) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), "mppcQueue == 0"));
    }
    // With a length of 3 the indexes 0 to 2 pass, and 3 is refused with the texts 3 and < 3.
    if (index >= mLength) {
        refuseIndex(index, mLength, __LINE__);
    }
    if (pcQueue.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    mppcQueue[index] = pcQueue;
}

void QEL_MuxTask::MuxRestoreDispatcher::setSource(const QEL_CountedPointer<QEL_Task>& pcSource)
{
    // The successor field of the base holds the source here: on restore data flow from the
    // successor back to the inputs, and run reads from this field.
    mpcSuccessor = pcSource;
}

// Ends every queue still registered. A slot is empty when no input was made for its index or when
// run cleared it after its input aborted. Each queue owns the reason it is given, so each gets its
// own clone.
void QEL_MuxTask::MuxRestoreDispatcher::closeRemaining(const QEL_Exception* pReason)
{
    for (QEL_CountedPointer<QEL_TaskQueue>& pcQueue : mppcQueue) {
        if (pcQueue.get() == nullptr) {
            continue;
        }
        QEL_Task::ignoringFailure([&] {
            pcQueue->close(pReason != nullptr ? QEL_OnlyPointer<QEL_Exception>(pReason->clone())
                                              : QEL_OnlyPointer<QEL_Exception>());
        });
    }
}

// Handles one message; true asks for the next call, false ends the dispatcher.
bool QEL_MuxTask::MuxRestoreDispatcher::run()
{
    QEL_TRACE(MUX_MAX, "QEL_MuxTask::MuxRestoreDispatcher::run()");
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mpcSuccessor->read();
    if (pMessage.get() == nullptr) {
        // Each input reads what it still has queued, then the end.
        closeRemaining(nullptr);
        return false;
    }
    // The index comes from the stored data, so it is checked before it serves as a subscript.
    const uint32_t index = pMessage->getMuxIndex();
    if (index >= mLength) {
        refuseIndex(index, mLength, __LINE__);
    }
    // A reference, not a copy: clearing it below empties the slot itself, so later blocks of an
    // aborted input are dropped by the test that follows.
    QEL_CountedPointer<QEL_TaskQueue>& pcQueue = mppcQueue[index];
    if (pcQueue.get() == nullptr) {
        // A file of the stream that this restore does not take back.
        return true;
    }
    try {
        pcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(pMessage.release()), 0);
    } catch (const QEL_QueueClosedException&) {
        // The input aborted; the others go on.
        pcQueue = nullptr;
        for (const QEL_CountedPointer<QEL_TaskQueue>& pcOther : mppcQueue) {
            if (pcOther.get() != nullptr) {
                return true;
            }
        }
        QEL_TRACE(MUX_MIN, "no input left");
        return false;
    }
    return true;
}

// The remaining inputs get the failure as the reason of the close, which sets it apart from the
// plain end of the stream, where run closes them without one.
bool QEL_MuxTask::MuxRestoreDispatcher::handleException(QEL_Exception& exception)
{
    QEL_TRACE(MUX_MIN, "QEL_MuxTask::MuxRestoreDispatcher::handleException()");
    // The source is not closed here (a restore task refuses a close); it
    // ends with the session.
    closeRemaining(&exception);
    return false;
}

// ---- multiplexer -----------------------------------------------------------

QEL_MuxTask::QEL_MuxTask(const std::shared_ptr<QEL_Service::Policy>& pcPolicy, uint64_t muxBound, Mode mode,
                         uint32_t traceMask, uint32_t dataTraceMask, const QEL_WString& type)
    : QEL_TaskClass(pcPolicy, mode, traceMask, dataTraceMask, type),
      mMuxBound(muxBound),
      mpcRestoreDispatcher(),
      mCommitMutex(),
      mCommitCondition(&mCommitMutex),
      mInputs(),
      mCommitRequested(),
      mAborted(),
      mCommitPending(true),
      mCommitted(false),
      mpCommitOutcome()
{
    // The three arrays and the dispatcher are sized by the bound once and never grow, so an index
    // below mMuxBound stays valid in all of them.
    try {
        mInputs.resize(muxBound);
        mCommitRequested.assign(muxBound, false);
        mAborted.assign(muxBound, false);
        mpcRestoreDispatcher = std::make_shared<MuxRestoreDispatcher>(muxBound);
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    // A backup has this one queue for all inputs. A restore gets its queues one by one in
    // getInput.
    if (mode == BACKUP) {
        setQueue(QEL_CountedPointer<QEL_TaskQueue>(new QEL_TaskQueue()));
    }
}

QEL_MuxTask& QEL_MuxTask::operator=(const QEL_MuxTask& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_MuxTask::~QEL_MuxTask() noexcept(false) = default;

void QEL_MuxTask::setPerformanceTrace(bool activate)
{
    QEL_Task::setPerformanceTrace(activate);
    for (uint64_t i = 0; i < mMuxBound; ++i) {
        QEL_CountedPointer<QEL_MuxInTask> pcInput;
        {
            // The mutex covers only the step from weak to counted pointer. The counted pointer
            // then keeps the input alive during the call below, which runs without the mutex so
            // that no lock of the input is taken behind it.
            QEL_MutexLock lock(&mCommitMutex);
            pcInput = QEL_CountedPointer<QEL_MuxInTask>(mInputs[i]);
        }
        if (pcInput.get() != nullptr) {
            pcInput->setPerformanceTrace(activate);
        }
    }
}

QEL_Stopwatch QEL_MuxTask::getPerformance()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

uint64_t QEL_MuxTask::getTotalIn()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

uint64_t QEL_MuxTask::getTotalOut()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_MuxTask::doWrite(QEL_OnlyPointer<QEL_DataMessage> /*pMessage*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_OnlyPointer<QEL_DataMessage> QEL_MuxTask::doRead()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_MuxTask::doCloseBackup()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Since this override refuses, abortDataCommit has to name QEL_AsyncTask::doAbort when the stream
// really aborts; an unqualified call would end here.
void QEL_MuxTask::doAbort()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

std::shared_ptr<QEL_AsyncTask::Dispatcher> QEL_MuxTask::createRestoreDispatcher()
{
    // The dispatcher has existed since the constructor so that getInput can register queues with
    // it; its source is taken from the successor only now.
    mpcRestoreDispatcher->setSource(getSuccessor());
    return mpcRestoreDispatcher;
}

// Callers must keep the returned pointer, because the array holds weak references only. Once the
// last counted pointer goes, the index counts as having no input, and a backup will not start.
QEL_CountedPointer<QEL_MuxInTask> QEL_MuxTask::getInput(uint64_t index)
{
    QEL_TRACE(getTraceMask(), "QEL_MuxTask::getInput(" << index << ")");
    if (index >= mMuxBound) {
        refuseIndex(index, mMuxBound, __LINE__);
    }
    {
        QEL_MutexLock lock(&mCommitMutex);
        QEL_CountedPointer<QEL_MuxInTask> pcExisting(mInputs[index]);
        if (pcExisting.get() != nullptr) {
            return pcExisting;
        }
    }
    // An existing input is returned in any state; only making a new one needs the initial state.
    const int32_t state = getState();
    if (state != CREATED) {
        refuseWithState(state, __LINE__);
    }
    QEL_CountedPointer<QEL_TaskQueue> pcQueue;
    if (getMode() == BACKUP) {
        pcQueue = getQueue();
        if (pcQueue.get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
    } else if (getMode() == RESTORE) {
        // Each restore input reads a queue of its own. Should an earlier input of this index be
        // gone already, the new queue replaces the old one in the dispatcher.
        pcQueue = new QEL_TaskQueue();
        mpcRestoreDispatcher->setQueue(index, pcQueue);
    } else {
        refuseWithState(static_cast<int32_t>(getMode()), __LINE__);
    }
    QEL_CountedPointer<QEL_MuxInTask> pcInput(
        new QEL_MuxInTask(pcQueue, index, getMode(), MUX_MIN, MUX_MAX, QEL_WString(u"pcQEL_MuxInTask")));
    pcInput->setSuccessor(QEL_CountedPointer<QEL_Task>(this));
    pcInput->setPerformanceTrace(isPerformanceTraceOn());
    QEL_MutexLock lock(&mCommitMutex);
    // The input holds this task by a counted pointer; a counted pointer back would make a cycle in
    // which neither is ever freed.
    mInputs[index] = pcInput->getWeakReference();
    // The slot may have belonged to an input that is gone, so its flags start afresh.
    mCommitRequested[index] = false;
    mAborted[index] = false;
    return pcInput;
}

// Test and start happen under one hold of the state lock, so when several inputs start at once,
// only the first starts the multiplexer.
void QEL_MuxTask::startFromInput()
{
    QEL_MutexLock lock(&getStateLock());
    if (getState() != RUNNING) {
        start();
    }
}

void QEL_MuxTask::doStart()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, getTraceMask());
    uint64_t missing = 0;
    {
        QEL_MutexLock lock(&mCommitMutex);
        // With a bound of 3 and inputs 0 and 2, missing is 1: a backup is refused with that
        // number, a restore goes on. At the barrier a missing input counts as gone, so a backup
        // started without it would commit without its file.
        for (uint64_t i = 0; i < mMuxBound; ++i) {
            if (!existsLocked(i)) {
                ++missing;
            }
        }
    }
    // Every file of a backup stream has its input; a restore may take back
    // any of them.
    if (getMode() == BACKUP && missing != 0) {
        refuseWithState(static_cast<int64_t>(missing), __LINE__);
    }
    QEL_TRACE(getTraceMask(), "abortCounter=" << missing);
    QEL_AsyncTask::doStart();
}

// Null means that the slot was never filled or that its input has been destroyed. The answer holds
// for this moment only, as mCommitMutex does not keep an input alive.
bool QEL_MuxTask::existsLocked(uint64_t index)
{
    return QEL_CountedPointer<QEL_MuxInTask>(mInputs[index]).get() != nullptr;
}

// An input that is gone counts as aborted; one that waits in commitData does not, and its data
// still have to be committed.
bool QEL_MuxTask::allAbortedLocked()
{
    for (uint64_t i = 0; i < mMuxBound; ++i) {
        if (!mAborted[i] && existsLocked(i)) {
            return false;
        }
    }
    return true;
}

bool QEL_MuxTask::barrierReachedLocked()
{
    // The index only moves forward, so all calls together take at most mMuxBound steps. With three
    // inputs of which 0 and 2 have closed, it stops at 1; when 1 closes or aborts, it runs on to 3
    // and the barrier is reached.
    while (mBarrierNext < mMuxBound &&
           (mCommitRequested[mBarrierNext] || mAborted[mBarrierNext] || !existsLocked(mBarrierNext))) {
        ++mBarrierNext;
    }
    return mBarrierNext == mMuxBound;
}

// Callers change their flag first, under the same hold of the mutex, so a woken input finds the
// new state when it tests again.
void QEL_MuxTask::signalCommitChangeLocked()
{
    ++mCommitSignals;
    mCommitCondition.signal();
}

// Must be called without mCommitMutex, so that inputs can still abort during the wait. The queue
// keeps its order, so the dispatcher reaches the barrier message only after the blocks put before
// it.
void QEL_MuxTask::awaitQueuedBlocks(QEL_TaskQueue& queue)
{
    {
        QEL_MutexLock lock(&mCommitMutex);
        ++mQueueBarriers;
    }
    // The two parties are this thread and the dispatcher. The barrier lives on this stack, and the
    // message only refers to it.
    QEL_Barrier barrier(2, true);
    queue.put(QEL_OnlyPointer<QEL_TaskMessage>(new QEL_BarrierMessage(barrier)), 0);
    try {
        barrier.wait();
    } catch (const QEL_InterruptedException&) {
        // The barrier message was dropped: the queue was aborted, and its
        // reason is what stopped the multiplexer.
        QEL_OnlyPointer<QEL_Exception> pReason = queue.getReason();
        if (pReason.get() != nullptr) {
            pReason->raise();
        }
        throw;
    }
}

uint64_t QEL_MuxTask::getQueueBarriers()
{
    QEL_MutexLock lock(&mCommitMutex);
    return mQueueBarriers;
}

uint32_t QEL_MuxTask::getInputsInCommit()
{
    QEL_MutexLock lock(&mCommitMutex);
    return mInputsInCommit;
}

uint64_t QEL_MuxTask::getCommitSignals()
{
    QEL_MutexLock lock(&mCommitMutex);
    return mCommitSignals;
}

// Runs on the thread of the closing input. With three inputs, 0 and 1 set their flags and wait; 2
// completes the barrier, finds mCommitPending set and commits; 0 and 1 then wake, find it cleared
// and take over the outcome.
void QEL_MuxTask::commitData(QEL_MuxInTask& input)
{
    const uint64_t index = input.getMuxIndex();
    QEL_TRACE(getTraceMask(), "QEL_MuxTask::commitData(index=" << index << ")");
    if (getMode() != BACKUP) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    QEL_MutexLock lock(&mCommitMutex);
    // Counted from the call to the return, committing or waiting.
    QEL_ScopedCount inCommit(mInputsInCommit);
    // Set before the first test, because the barrier counts this input too; otherwise the last one
    // to close would wait for itself.
    mCommitRequested[index] = true;
    while (!barrierReachedLocked()) {
        QEL_TRACE(getTraceMask(), "waiting at the commit barrier (index=" << index << ")");
        mCommitCondition.wait();
    }
    // The inputs still waiting go on when the commit ends: waking them now
    // would only send them to wait for it.
    QEL_TRACE(getTraceMask(), "continuing all mux-threads");
    // Another thread may have aborted this input while it waited. This is tested before
    // mCommitPending, so that an aborted input never closes the stream.
    if (mAborted[index]) {
        throw AbortingException(__FILE__, __LINE__);
    }
    if (mCommitPending) {
        // This input completed the barrier, or is the first to run again
        // after the last input aborted: it closes the stream for all.
        QEL_TRACE(getTraceMask(), "commiting mux data");
        // Cleared while the mutex is still held: an input that arrives during the commit goes on
        // to wait for mCommitted and does not commit a second time.
        mCommitPending = false;
        mCommitted = false;
        const QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
        // The inputs whose lines end with this commit; one that aborts
        // meanwhile is no longer closing and is passed over.
        std::vector<QEL_CountedPointer<QEL_MuxInTask>> closing;
        closing.reserve(static_cast<size_t>(mMuxBound));
        // The counted pointers keep these inputs alive while the mutex is given up below and the
        // flags may change.
        for (uint64_t i = 0; i < mMuxBound; ++i) {
            QEL_CountedPointer<QEL_MuxInTask> pcInput(mInputs[i]);
            if (mCommitRequested[i] && !mAborted[i] && pcInput.get() != nullptr) {
                closing.push_back(pcInput);
            }
        }
        try {
            // The mutex is taken again when this object goes out of scope, on an exception too, so
            // the handlers below store the outcome under the lock.
            FullRelease released(mCommitMutex);
            if (pcQueue.get() != nullptr) {
                // Every input has put its last block: one barrier behind them
                // all (not one per input, each woken by the dispatcher) tells
                // when the dispatcher has written them. Empty then, the queue
                // ends the dispatcher.
                awaitQueuedBlocks(*pcQueue);
                QEL_Task::ignoringFailure([&] { pcQueue->abort(QEL_OnlyPointer<QEL_Exception>()); });
            }
            const QEL_CountedPointer<QEL_Task> pcSuccessor = getSuccessor();
            if (pcSuccessor.get() == nullptr) {
                throw QEL_NullPointerException(
                    QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
            }
            pcSuccessor->closeBackup();
            QEL_TRACE(getTraceMask(), "mux data commited");
            // Every line's data is down: the lines headed by their input end
            // here, in input order, before any waiting input is woken. Woken
            // one by one, the inputs' threads would end them in turn, each
            // after the previous one's wake-up; the stream's end waited for
            // them all. The others end on their own threads as before.
            for (const QEL_CountedPointer<QEL_MuxInTask>& pcInput : closing) {
                QEL_Task::ignoringFailure([&] { pcInput->closeForCommittedStream(); });
            }
        } catch (const QEL_Exception& e) {
            QEL_TRACE(getTraceMask(), "exception received");
            // Stored, not thrown on: the waiting inputs must first be woken, and they need the
            // failure as well. The clone outlives the handler.
            mpCommitOutcome = e.clone();
        } catch (...) {
            QEL_TRACE(getTraceMask(), "exception received");
            mpCommitOutcome = new QEL_UnknownException(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "(...)"));
        }
        // Set after a failure too, since the waiting inputs leave their loop by this flag alone
        // unless they abort.
        mCommitted = true;
        signalCommitChangeLocked();
    }
    // The committing input passes straight through. The others test for their own abort after each
    // wake-up, so an aborted input leaves without waiting for the end of the commit.
    while (!mCommitted) {
        QEL_TRACE(getTraceMask(), "waiting for commit of mux data");
        mCommitCondition.wait();
        QEL_TRACE(getTraceMask(), "continuing");
        if (mAborted[index]) {
            throw AbortingException(__FILE__, __LINE__);
        }
    }
    if (mpCommitOutcome.get() != nullptr) {
        mpCommitOutcome->raise();
    }
}

// With three inputs, an abort of 1 only lets the barrier pass it, and 0 and 2 can still commit.
// Only when no live input is left unaborted does the abort reach the task itself.
void QEL_MuxTask::abortDataCommit(QEL_MuxInTask& input)
{
    const uint64_t index = input.getMuxIndex();
    QEL_TRACE(getTraceMask(), "QEL_MuxTask::abortDataCommit(index=" << index << ")");
    QEL_MutexLock lock(&mCommitMutex);
    mAborted[index] = true;
    signalCommitChangeLocked();
    if (allAbortedLocked()) {
        FullRelease released(mCommitMutex);
        QEL_AsyncTask::doAbort();
    }
}
