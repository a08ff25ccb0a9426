/*
 * Decouples a task from its successor with a queue and a dispatcher thread. In BACKUP mode the
 * dispatcher takes messages from the queue and writes them to the successor; in RESTORE mode it
 * reads from the successor and fills the queue until a read gives null. doStart starts both,
 * doCloseBackup drains the queue before closing the successor, and doAbort cuts the chain short.
 * Dispatcher failures reach the other side as clones, through the queue's reason and, for backup,
 * also through findFailure. The state lock guards the successor, policy and dispatcher pointers
 * once the task is in use.
 */
#include "common/pipeline/qel-asynctask.h"

#include <string>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Ownership moves to the result. The cast is not checked at run time, so a backup queue must hold
// nothing but QEL_DataMessage objects.
QEL_OnlyPointer<QEL_DataMessage> asDataMessage(QEL_OnlyPointer<QEL_TaskMessage> pMessage)
{
    return QEL_OnlyPointer<QEL_DataMessage>(static_cast<QEL_DataMessage*>(pMessage.release()));
}

// Runs one step of a close, abort or release; its failure is traced and the
// remaining steps go on.
template <class Step>
void ignoringFailure(Step&& step)
{
    try {
        step();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

}  // namespace

// ---- dispatchers -----------------------------------------------------------

QEL_AsyncTask::Dispatcher::Dispatcher() : QEL_Service() {}

QEL_AsyncTask::Dispatcher::~Dispatcher() = default;

// The dispatcher shares ownership of the queue and the successor and knows nothing of the task, so
// both stay alive for as long as its thread may use them.
QEL_AsyncTask::BackupDispatcher::BackupDispatcher(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue,
                                                  const QEL_CountedPointer<QEL_Task>& pcSuccessor)
    : mpcQueue(pcQueue),
      mpcSuccessor(pcSuccessor)
{}

QEL_AsyncTask::BackupDispatcher::~BackupDispatcher() = default;

bool QEL_AsyncTask::BackupDispatcher::run()
{
    QEL_TRACE(ASYNC_MAX, "QEL_AsyncTask::BackupDispatcher::run()");
    QEL_OnlyPointer<QEL_TaskMessage> pMessage = mpcQueue->getOrEnd();
    if (pMessage.get() == nullptr) {
        // Closed and drained: the stream is complete (or was aborted, which
        // the closing thread learns from the queue's reason).
        return false;
    }
    mpcSuccessor->write(asDataMessage(std::move(pMessage)));
    return true;
}

// The failure is recorded before the queue is aborted, so whoever notices the abort can already
// find it. Only the first failure is kept, and it is cloned because the exception belongs to the
// caller. The inner block releases mFailureMutex before the queue is called.
bool QEL_AsyncTask::BackupDispatcher::handleException(QEL_Exception& exception)
{
    QEL_TRACE(ASYNC_MAX, "QEL_AsyncTask::BackupDispatcher::handleException()");
    {
        QEL_MutexLock lock(&mFailureMutex);
        if (mpFailure.get() == nullptr) {
            mpFailure = QEL_OnlyPointer<QEL_Exception>(exception.clone());
        }
    }
    // An error from the abort must not leave the handler; the failure recorded above still reaches
    // doCloseBackup.
    try {
        mpcQueue->abort(QEL_OnlyPointer<QEL_Exception>(exception.clone()));
    } catch (...) {
    }
    return false;
}

// Gives a clone made under the lock, so the closing thread can raise it while the dispatcher keeps
// its own.
QEL_OnlyPointer<QEL_Exception> QEL_AsyncTask::BackupDispatcher::findFailure()
{
    QEL_MutexLock lock(&mFailureMutex);
    return QEL_OnlyPointer<QEL_Exception>(mpFailure.get() != nullptr ? mpFailure->clone() : nullptr);
}

// The default is no failure. RestoreDispatcher keeps it, since its failures travel as the reason
// with which it closes the queue.
QEL_OnlyPointer<QEL_Exception> QEL_AsyncTask::Dispatcher::findFailure()
{
    return QEL_OnlyPointer<QEL_Exception>();
}

QEL_AsyncTask::RestoreDispatcher::RestoreDispatcher(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue,
                                                    const QEL_CountedPointer<QEL_Task>& pcSuccessor)
    : mpcQueue(pcQueue),
      mpcSuccessor(pcSuccessor)
{}

QEL_AsyncTask::RestoreDispatcher::~RestoreDispatcher() = default;

bool QEL_AsyncTask::RestoreDispatcher::run()
{
    QEL_TRACE(ASYNC_MAX, "QEL_AsyncTask::RestoreDispatcher::run()");
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mpcSuccessor->read();
    if (pMessage.get() == nullptr) {
        QEL_TRACE(ASYNC_MIN, "EOF reached");
        // An empty reason marks a normal end; handleException closes the queue with the exception
        // instead, which lets the reading side tell the two apart.
        mpcQueue->close(QEL_OnlyPointer<QEL_Exception>());
        return false;
    }
    // The writer behind the queue is faster than this reader: woken for every
    // block it would take turns with it, a wake-up per block.
    mpcQueue->put(QEL_OnlyPointer<QEL_TaskMessage>(pMessage.release()), 0, QEL_TaskQueue::Wake::WITH_OTHERS);
    return true;
}

bool QEL_AsyncTask::RestoreDispatcher::handleException(QEL_Exception& exception)
{
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::RestoreDispatcher::handleException()");
    try {
        mpcQueue->close(QEL_OnlyPointer<QEL_Exception>(exception.clone()));
    } catch (const QEL_Exception& e) {
        QEL_TRACE(ASYNC_MIN, e.getMessage().toAscii().data());
    } catch (...) {
        QEL_TRACE(ASYNC_MIN, "caught (...)");
    }
    return false;
}

// ---- task ------------------------------------------------------------------

QEL_AsyncTask::QEL_AsyncTask(const std::shared_ptr<QEL_Service::Policy>& pcPolicy, Mode mode, uint32_t traceMask,
                             uint32_t dataTraceMask, const QEL_WString& type)
    : QEL_TaskClass(mode, traceMask, dataTraceMask, type),
      mpcPolicy(pcPolicy),
      mpcDispatcher(),
      mpcSuccessor()
{}

QEL_AsyncTask& QEL_AsyncTask::operator=(const QEL_AsyncTask& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// Runs after a normal close too, so the successor must accept an abort once it is closed. For a
// task that was never started, doAbort skips the queue and dispatcher it does not find.
QEL_AsyncTask::~QEL_AsyncTask() noexcept(false)
{
    ignoringFailure([this] { QEL_AsyncTask::doAbort(); });
}

QEL_DataBlockAllocator::PropertyTable& QEL_AsyncTask::getPropertyTable()
{
    // The successor lives as long as this task holds it.
    return getSuccessor()->getPropertyTable();
}

// Callers hold the state lock, so the check and the assignment that follows it form one step. The
// line is passed in so that the message names the setter's place and not this one.
void QEL_AsyncTask::refuseAfterStart(int32_t line)
{
    const int32_t state = getState();
    if (state != CREATED) {
        const std::string text = std::to_string(state);
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text.c_str()));
    }
}

void QEL_AsyncTask::setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::setSuccessor(QEL_CountedPointer<QEL_Task> pcSuccessor)");
    QEL_MutexLock lock(&getStateLock());
    refuseAfterStart(__LINE__);
    mpcSuccessor = pcSuccessor;
}

// Returns a counted pointer copied under the lock, so the successor stays alive for the caller
// after the lock is released.
QEL_CountedPointer<QEL_Task> QEL_AsyncTask::getSuccessor()
{
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::getSuccessor()");
    QEL_MutexLock lock(&getStateLock());
    return mpcSuccessor;
}

void QEL_AsyncTask::setDispatchingPolicy(const std::shared_ptr<QEL_Service::Policy>& pcPolicy)
{
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::setDispatchingPolicy(QEL_CountedPointer<QEL_Service::Policy> pcPolicy)");
    QEL_MutexLock lock(&getStateLock());
    refuseAfterStart(__LINE__);
    mpcPolicy = pcPolicy;
}

std::shared_ptr<QEL_AsyncTask::Dispatcher> QEL_AsyncTask::getDispatcher()
{
    QEL_MutexLock lock(&getStateLock());
    return mpcDispatcher;
}

void QEL_AsyncTask::makeQueueIfNone()
{
    // A queue set beforehand is kept. It has to exist before a dispatcher is made, because the
    // dispatcher copies the pointer at construction and would not see a later one.
    if (!hasQueue()) {
        setQueue(QEL_CountedPointer<QEL_TaskQueue>(new QEL_TaskQueue()));
    }
}

std::shared_ptr<QEL_AsyncTask::Dispatcher> QEL_AsyncTask::createBackupDispatcher()
{
    makeQueueIfNone();
    return std::make_shared<BackupDispatcher>(getQueue(), getSuccessor());
}

std::shared_ptr<QEL_AsyncTask::Dispatcher> QEL_AsyncTask::createRestoreDispatcher()
{
    makeQueueIfNone();
    return std::make_shared<RestoreDispatcher>(getQueue(), getSuccessor());
}

// Prepares the dispatcher for the mode, publishes it under the state lock, then starts the
// successor and last the dispatcher. An unknown mode throws before anything is published or
// started.
void QEL_AsyncTask::doStart()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ASYNC_MIN);
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::doStart()");
    std::shared_ptr<Dispatcher> pcDispatcher;
    if (getMode() == BACKUP) {
        pcDispatcher = createBackupDispatcher();
    } else if (getMode() == RESTORE) {
        pcDispatcher = createRestoreDispatcher();
    } else {
        const std::string mode = std::to_string(static_cast<int32_t>(getMode()));
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), mode.c_str()));
    }
    std::shared_ptr<QEL_Service::Policy> pcPolicy;
    {
        QEL_MutexLock lock(&getStateLock());
        mpcDispatcher = pcDispatcher;
        pcPolicy = mpcPolicy;
    }
    // Fetched outside the block above because getSuccessor takes the state lock itself.
    const QEL_CountedPointer<QEL_Task> pcSuccessor = getSuccessor();
    if (pcSuccessor.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The successor must be running first: the dispatcher's thread may call its read or write at
    // once.
    pcSuccessor->start();
    pcDispatcher->startWithPolicy(pcPolicy);
}

void QEL_AsyncTask::awaitEnd(const std::shared_ptr<Dispatcher>& pcDispatcher)
{
    pcDispatcher->waitForState(QEL_Service::STOPPED);
    // Stopped is the loop's last state change; the join also waits until the
    // thread has let the dispatcher and what it holds go.
    pcDispatcher->join();
}

// With three messages queued, end lets the dispatcher write all three; its next getOrEnd gives
// null, run returns false and the thread stops. Only then is the successor closed. When something
// went wrong, the successor's closeBackup is not called and the first cause found is raised: the
// queue's refusal, the dispatcher's failure, then the abort reason.
void QEL_AsyncTask::doCloseBackup()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ASYNC_MIN);
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::doCloseBackup()");
    const QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
    if (pcQueue.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The dispatcher writes what is queued and then ends by itself, so the
    // close waits for one wake-up: its end. A queue that is closed already
    // (the dispatcher failed) refuses here, with its reason's text, and the
    // close ends with that.
    pcQueue->end();
    QEL_TRACE(DEADLOCK_MAX, "QEL_AsyncTask::doCloseBackup: queue ended");
    const std::shared_ptr<Dispatcher> pcDispatcher = getDispatcher();
    if (pcDispatcher) {
        // An error while waiting is only traced, because the two checks that follow look for the
        // real cause.
        ignoringFailure([&] { awaitEnd(pcDispatcher); });
        // A failure of the successor's write stopped the dispatcher.
        const QEL_OnlyPointer<QEL_Exception> pFailure = pcDispatcher->findFailure();
        if (pFailure.get() != nullptr) {
            pFailure->raise();
        }
    }
    // An abort meanwhile dropped queued messages: its reason is what the
    // close ends with.
    const QEL_OnlyPointer<QEL_Exception> pReason = pcQueue->findReason();
    if (pReason.get() != nullptr) {
        pReason->raise();
    }
    const QEL_CountedPointer<QEL_Task> pcSuccessor = getSuccessor();
    if (pcSuccessor.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The dispatcher has been waited for, so its writes come before this call.
    pcSuccessor->closeBackup();
}

// The queue is aborted first so that a dispatcher waiting on it can wake, then the dispatcher is
// told to stop, and the successor comes last. Failures of the first two steps are ignored so that
// the successor is still reached; its own exception goes to the caller. The thread's end is not
// awaited here but in doReleaseResource.
void QEL_AsyncTask::doAbort()
{
    QEL_TRACE(ASYNC_MIN, "QEL_AsyncTask::doAbort()");
    const QEL_CountedPointer<QEL_TaskQueue> pcQueue = getQueue();
    if (pcQueue.get() != nullptr) {
        ignoringFailure(
            [&] { pcQueue->abort(QEL_OnlyPointer<QEL_Exception>(new AbortingException(__FILE__, __LINE__))); });
    }
    const std::shared_ptr<Dispatcher> pcDispatcher = getDispatcher();
    if (pcDispatcher) {
        ignoringFailure([&] { pcDispatcher->stop(); });
    }
    const QEL_CountedPointer<QEL_Task> pcSuccessor = getSuccessor();
    if (pcSuccessor.get() != nullptr) {
        pcSuccessor->abort(false);
    }
}

// Waits for the thread's end without asking for it, so the dispatcher must already be on its way
// out: through an ended or aborted queue, the end of the data, or stop. Without a dispatcher there
// is nothing to wait for.
void QEL_AsyncTask::doReleaseResource()
{
    const std::shared_ptr<Dispatcher> pcDispatcher = getDispatcher();
    if (pcDispatcher) {
        ignoringFailure([&] { awaitEnd(pcDispatcher); });
    }
}
