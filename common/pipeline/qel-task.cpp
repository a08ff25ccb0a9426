/*
 * Drives one task through its states, from CREATED over RUNNING and CLOSING to CLOSED, or to
 * FAILED and ABORTED, around hooks that subclasses fill in. Each write, read or close checks state
 * and mode, times itself and runs its hook through handled(), which passes a failure to
 * handleError() and raises it unless the error handler moved the task on. The state lock is
 * recursive and guards state, listeners and success; the performance lock is taken inside it.
 * Where the session manager's lock is needed too, it comes before the state lock, so the state
 * lock is given up first and the state read again afterwards.
 */
#include "common/pipeline/qel-task.h"

#include <string>

#include "common/pipeline/qel-perfmonallocator.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Returns a temporary: the data() pointer that the traces take from it is good only until the end
// of the same statement.
QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}

// The caller owns the new exception. The line passed in is that of the catch block, so the message
// tells which one met the unknown exception.
QEL_UnknownException* unknownFailure(int32_t line)
{
    return new QEL_UnknownException(QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), line, "(...)"));
}

// Holds the session manager's lock, taken before the task's own: every hold
// of the task's lock is given up, the manager's lock taken, and the task's
// taken again as often. The manager's lock goes first at the end, while the
// task's is still held. Without a manager it holds nothing.
class ManagerHold {
public:
    ManagerHold(QEL_SessionManager* pManager, QEL_Mutex& taskLock) : mpManager(pManager)
    {
        if (mpManager == nullptr) {
            return;
        }
        // Lives until the end of the constructor body, so the task's lock is taken back only after
        // the manager's lock is held. Waiting for the manager with the task's lock held could
        // deadlock against a thread that already holds the manager's lock and wants the task's.
        QEL_Task::FullRelease released(taskLock);
        mpManager->getLock().lock();
    }
    ~ManagerHold()
    {
        if (mpManager != nullptr) {
            mpManager->getLock().unlock();
        }
    }
    ManagerHold(const ManagerHold&) = delete;
    ManagerHold& operator=(const ManagerHold&) = delete;

private:
    QEL_SessionManager* mpManager;
};

}  // namespace

// Starts a stopwatch of the task and stops it on every way out.
class QEL_Task::Lap {
public:
    Lap(QEL_Task& task, Watch watch) : mTask(task), mWatch(watch) { mTask.startWatch(mWatch); }
    ~Lap() { mTask.stopWatch(mWatch); }
    Lap(const Lap&) = delete;
    Lap& operator=(const Lap&) = delete;

private:
    QEL_Task& mTask;
    Watch mWatch;
};

// Gives up the calling thread's whole hold on a recursive mutex and counts the levels. Held twice,
// the first unlock() returns false and the second true, which leaves mHolds at 2 for the
// destructor to take again. A thread that doesn't hold the mutex gets a count of 0, and nothing
// happens at either end.
QEL_Task::FullRelease::FullRelease(QEL_Mutex& mutex) : mMutex(mutex), mHolds(0)
{
    if (!mMutex.isHeldByCurrentThread()) {
        return;
    }
    do {
        ++mHolds;
    } while (!mMutex.unlock());
}

QEL_Task::FullRelease::~FullRelease()
{
    // May block until another thread lets go, and that thread may have changed the state
    // meanwhile; whatever was read before the release must be read again.
    for (int32_t i = 0; i < mHolds; ++i) {
        mMutex.lock();
    }
}

// ---- nested classes --------------------------------------------------------

void QEL_Task::ErrorHandler::onWriteError(QEL_Exception& /*exception*/, QEL_Task& task, int32_t /*oldState*/)
{
    QEL_TRACE(TRACE_ALL, narrow(task.getClassName()).data() << "::ErrorHandler::onWriteError");
}

void QEL_Task::ErrorHandler::onReadError(QEL_Exception& /*exception*/, QEL_Task& task, int32_t /*oldState*/)
{
    QEL_TRACE(TRACE_ALL, narrow(task.getClassName()).data() << "::ErrorHandler::onReadError");
}

void QEL_Task::ErrorHandler::onCloseBackupError(QEL_Exception& /*exception*/, QEL_Task& task, int32_t /*oldState*/)
{
    QEL_TRACE(TRACE_ALL, narrow(task.getClassName()).data() << "::ErrorHandler::onCloseBackupError");
}

QEL_Task::ErrorHandler::~ErrorHandler() = default;

// By default a listener's failure goes back to notifyStateListeners(), which drops it when the
// task is FAILED or ABORTED and otherwise lets it reach whoever changed the state.
void QEL_Task::StateListener::onListenerException(QEL_Exception& exception, int32_t /*oldState*/, int32_t /*newState*/,
                                                  QEL_Task& /*task*/)
{
    exception.raise();
}

QEL_Task::StateListener::~StateListener() = default;

QEL_Task::AbortingException::AbortingException(const char* sourceFile, int32_t line, int32_t appendStackTrace)
    : QEL_Exception(QEL_MsgString(9309, "VQM9309E", QEL_sourceName(sourceFile), line), appendStackTrace, 3)
{}

QEL_Task::AbortingException::AbortingException(const QEL_MsgString& message, int32_t appendStackTrace)
    : QEL_Exception(message, appendStackTrace, 3)
{}

QEL_Task::AbortingException::AbortingException(const AbortingException& other) = default;

QEL_Task::AbortingException& QEL_Task::AbortingException::operator=(const AbortingException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_Task::AbortingException::~AbortingException() = default;

QEL_Task::AbortingException* QEL_Task::AbortingException::clone() const
{
    return new AbortingException(*this);
}

void QEL_Task::AbortingException::raise() const
{
    // Throws by its own type, so that a raise() through a base pointer still reaches handlers for
    // AbortingException.
    throw AbortingException(*this);
}

// ---- construction ----------------------------------------------------------

QEL_Task::QEL_Task(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask)
    : mTraceMask(traceMask),
      mDataTraceMask(dataTraceMask),
      mType(type),
      mMode(mode),
      mState(CREATED),
      mLastNotifiedState(CREATED),
      mpErrorHandler(),
      mStateListeners(),
      mStateLock(),
      mPerformanceLock(),
      mPerformanceTraceOn(false),
      mWriteStopwatch(true),
      mReadStopwatch(true),
      mCloseStopwatch(true),
      mPerformanceRecord{0, 0, toEpochMilliseconds(getTickCount()) / 1000.0, 0, 0, false},
      mPreviousMeasurement(false),
      mTotal(0),
      mRefreshRequested(false),
      mSessionManager(),
      mRegistered(false),
      mSuccess(false),
      mClosedForStream(false)
{
    QEL_TRACE(mTraceMask | APPLICATION_MIN, "QEL_Task::QEL_Task() of type " << narrow(mType).data());
}

QEL_Task& QEL_Task::operator=(const QEL_Task& other)
{
    // Assigning a task to itself is a no-op; anything else is refused.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_Task::~QEL_Task() noexcept(false)
{
    QEL_TRACE(mTraceMask | APPLICATION_MIN, "QEL_Task::~QEL_Task() of type " << narrow(mType).data());
}

// ---- refusals --------------------------------------------------------------

void QEL_Task::refuseState(int32_t line, const QEL_CString& condition) const
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, condition.data()));
}

void QEL_Task::refuseMode(int32_t line) const
{
    const std::string mode = std::to_string(static_cast<int32_t>(mMode));
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, mode.c_str()));
}

void QEL_Task::traceIgnored(const QEL_Exception& exception)
{
    QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << "\n ignored.");
}

void QEL_Task::traceIgnoredUnknown()
{
    QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
}

// ---- identity --------------------------------------------------------------

QEL_WString QEL_Task::getClassName() const
{
    return QEL_WString(u"QEL_Task");
}

bool QEL_Task::isA(const QEL_WString& className) const
{
    return className == QEL_WString(u"QEL_Task");
}

QEL_Task& QEL_Task::cast(QEL_Task& task)
{
    if (!task.isA(QEL_WString(u"QEL_Task"))) {
        throw QEL_IllegalParameterException(task.getClassName(), QEL_WString(u"QEL_Task"), __FILE__, __LINE__);
    }
    return task;
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_Task::createAllocator(QEL_DataBlockAllocator::PropertyTable& table)
{
    // The leading :: picks the free function; without it this method would call itself.
    return ::createAllocator(table);
}

// ---- state -----------------------------------------------------------------

int32_t QEL_Task::getState() const
{
    QEL_MutexLock lock(&mStateLock);
    return mState.load();
}

// Stores the state, copies it with the success flag into the performance record, and tells the
// listeners while the state lock is held. mSuccess must therefore be set before this call, or the
// record shows the old value.
void QEL_Task::setState(int32_t state)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_Task::setState(" << state << ")");
    QEL_MutexLock lock(&mStateLock);
    mState.store(state);
    {
        QEL_MutexLock performanceLock(&mPerformanceLock);
        mPerformanceRecord.state = state;
        mPerformanceRecord.success = mSuccess;
    }
    notifyStateListeners();
}

void QEL_Task::notifyStateListeners()
{
    QEL_MutexLock lock(&mStateLock);
    const int32_t state = mState.load();
    // A state already told is not told twice, so handleError() can call this again after the
    // handler without repeating what a setState() has announced.
    if (mLastNotifiedState == state) {
        return;
    }
    const int32_t oldState = mLastNotifiedState;
    // Recorded before the loop, because a listener may itself call setState(). That nested call
    // tells all listeners the newer change first; the outer loop then goes on with the state it
    // started with.
    mLastNotifiedState = state;
    // By index: a listener may add listeners while it is told.
    for (size_t i = 0; i < mStateListeners.size(); ++i) {
        StateListener& listener = *mStateListeners[i];
        // The inner try hands a listener's failure to its own onListenerException(); the outer one
        // catches what that method throws in turn.
        try {
            try {
                listener.stateChanged(oldState, state, *this);
            } catch (QEL_Exception& e) {
                listener.onListenerException(e, oldState, state, *this);
            } catch (...) {
                QEL_OnlyPointer<QEL_Exception> pUnknown(unknownFailure(__LINE__));
                listener.onListenerException(*pUnknown, oldState, state, *this);
            }
        } catch (...) {
            // Read afresh, since the listener may have changed it. A task that has already failed
            // or been aborted must finish its clean-up, so the failure is only traced there; in
            // other states it goes up and, during a close, counts as a failure of the close.
            const int32_t now = mState.load();
            if (now != FAILED && now != ABORTED) {
                throw;
            }
            QEL_TRACE(TRACE_ALL, "caught (...). This is usually not necessarily an error");
        }
    }
}

void QEL_Task::setSessionManager(QEL_SessionManager& manager)
{
    QEL_MutexLock lock(&mStateLock);
    mRegistered = true;
    // Only a weak reference, so a task doesn't keep its session manager alive. mRegistered stays
    // true after the manager is gone, which keeps isSuccessful() answering.
    mSessionManager = manager.getWeakReference();
}

QEL_CountedPointer<QEL_SessionManager> QEL_Task::registeredManager()
{
    QEL_MutexLock lock(&mStateLock);
    if (!mRegistered) {
        return QEL_CountedPointer<QEL_SessionManager>();
    }
    // Empty once the session manager is gone: nobody is left to tell.
    return QEL_CountedPointer<QEL_SessionManager>(mSessionManager);
}

bool QEL_Task::isStartable()
{
    return mState.load() == CREATED;
}

uint64_t QEL_Task::getSuccessTotal()
{
    QEL_MutexLock lock(&mStateLock);
    // Bytes count only once the task has succeeded; until then, and after a failure, the answer is
    // 0.
    return mSuccess ? getTotalIn() : 0;
}

bool QEL_Task::isSuccessful()
{
    QEL_MutexLock lock(&mStateLock);
    // Success is refused as a question, rather than answered with false, as long as the task was
    // never registered with a session manager.
    if (!mRegistered) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return mSuccess;
}

void QEL_Task::addStateListener(QEL_OnlyPointer<StateListener> pListener)
{
    QEL_MutexLock lock(&mStateLock);
    mStateListeners.emplace_back(pListener.release());
}

void QEL_Task::setErrorHandler(QEL_OnlyPointer<ErrorHandler> pHandler)
{
    QEL_MutexLock lock(&mStateLock);
    mpErrorHandler = pHandler;
}

QEL_Task::ErrorHandler& QEL_Task::getErrorHandler()
{
    QEL_MutexLock lock(&mStateLock);
    // Creates the default handler, which only traces, on first need, so handleError() has one to
    // call even if none was set.
    if (mpErrorHandler.get() == nullptr) {
        mpErrorHandler = new ErrorHandler();
    }
    return *mpErrorHandler;
}

void QEL_Task::setSuccessor(const QEL_CountedPointer<QEL_Task>& /*pcSuccessor*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// ---- performance -----------------------------------------------------------

QEL_Stopwatch& QEL_Task::watch(Watch which)
{
    switch (which) {
    case WRITE_WATCH:
        return mWriteStopwatch;
    case READ_WATCH:
        return mReadStopwatch;
    case CLOSE_WATCH:
        break;
    }
    return mCloseStopwatch;
}

// Looks at the flag without a lock, so that a task without performance trace pays no locking per
// block. The flag can change only while the task is CREATED, before any data operation is allowed.
void QEL_Task::startWatch(Watch which)
{
    if (mPerformanceTraceOn.load(std::memory_order_relaxed)) {
        QEL_MutexLock lock(&mPerformanceLock);
        watch(which).start();
    }
}

void QEL_Task::stopWatch(Watch which)
{
    if (mPerformanceTraceOn.load(std::memory_order_relaxed)) {
        QEL_MutexLock lock(&mPerformanceLock);
        watch(which).stop();
    }
}

// A backup is measured by its write watch and a restore by its read watch; another mode is refused
// with an exception.
QEL_Stopwatch& QEL_Task::getModeStopwatch()
{
    if (mMode == BACKUP) {
        return mWriteStopwatch;
    }
    if (mMode != RESTORE) {
        refuseMode(__LINE__);
    }
    return mReadStopwatch;
}

QEL_OnlyPointer<QEL_DataBlockAllocator::Property> QEL_Task::createPerfMonProperty()
{
    // The stopwatch is also read and written by the task's own operations
    // under the performance lock, so the monitor takes that lock too.
    return QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
        new QEL_PerfMonAllocator::Property(getWeakReference(), &getModeStopwatch(), &mPerformanceLock));
}

void QEL_Task::setPerformanceTrace(bool activate)
{
    QEL_TRACE(mTraceMask | APPLICATION_MIN,
              "QEL_Task::setPerformanceTrace(bool activate = " << (activate ? "true" : "false") << ")");
    // The state lock stays held over the check and the change, so start() can't slip in between
    // and run with half-replaced watches.
    QEL_MutexLock lock(&mStateLock);
    const int32_t state = mState.load();
    if (state != CREATED) {
        refuseState(__LINE__, QEL_CString(std::to_string(state).c_str()));
    }
    QEL_MutexLock performanceLock(&mPerformanceLock);
    // The new watches drop what was measured before. With activate false they get the same
    // argument as in the constructor.
    mWriteStopwatch = QEL_Stopwatch(!activate);
    mReadStopwatch = QEL_Stopwatch(!activate);
    mCloseStopwatch = QEL_Stopwatch(!activate);
    mPerformanceTraceOn.store(activate);
}

bool QEL_Task::isPerformanceTraceOn()
{
    return mPerformanceTraceOn.load();
}

QEL_Stopwatch QEL_Task::getClosePerformance()
{
    QEL_MutexLock lock(&mStateLock);
    QEL_MutexLock performanceLock(&mPerformanceLock);
    return mCloseStopwatch;
}

QEL_Stopwatch QEL_Task::getPerformance()
{
    // Picked before the lock is taken, since it may throw and touches no measured value; only the
    // copy needs the performance lock.
    QEL_Stopwatch& modeWatch = getModeStopwatch();
    QEL_MutexLock lock(&mPerformanceLock);
    return modeWatch;
}

uint64_t QEL_Task::getTotalIn()
{
    return mTotal.load(std::memory_order_relaxed);
}

uint64_t QEL_Task::getTotalOut()
{
    return getTotalIn();
}

QEL_Task::PerformanceRecord QEL_Task::getPerformanceRecord()
{
    QEL_MutexLock lock(&mPerformanceLock);
    // Hands out the record as last filled and asks for a newer one, which the next write or read
    // fills in. The first call therefore shows the values from before the request, and a task
    // nobody asks about skips the calculation.
    mRefreshRequested.store(true);
    return mPerformanceRecord;
}

void QEL_Task::updatePerformance(bool force)
{
    if (!force && !mRefreshRequested.load()) {
        return;
    }
    // Gathered before the performance lock is taken below, because getPerformance() takes that
    // lock itself.
    const uint64_t bytesIn = getTotalIn();
    const uint64_t bytesOut = getTotalOut();
    const QEL_Stopwatch current = getPerformance();

    QEL_MutexLock lock(&mPerformanceLock);
    mRefreshRequested.store(false);
    mPerformanceRecord.bytesIn = static_cast<double>(bytesIn);
    mPerformanceRecord.bytesOut = static_cast<double>(bytesOut);
    mPerformanceRecord.time = toEpochMilliseconds(current.getStopped()) / 1000.0;
    // Time passed since the last measurement, as the difference of two lifetimes. With 5000 ticks
    // now and 3000 then, the window is 2000; if the net duration grew from 1200 to 1700, the share
    // is 500 * 100 / 2000 = 25. A window of 0 or less leaves it at 0, which also avoids dividing
    // by zero.
    const int64_t window = static_cast<int64_t>(current.getStopped() - current.getCreated()) -
                           static_cast<int64_t>(mPreviousMeasurement.getStopped() - mPreviousMeasurement.getCreated());
    double busy = 0;
    if (window > 0) {
        busy = static_cast<double>(current.getNetDuration() - mPreviousMeasurement.getNetDuration()) * 100.0 /
               static_cast<double>(window);
    }
    // Tick granularity can push the share a little past either end; the
    // record holds a percentage.
    if (busy < 0) {
        busy = 0;
    } else if (busy > 100) {
        busy = 100;
    }
    // The cast cuts off the fraction: 99.9 is recorded as 99.
    mPerformanceRecord.busy = static_cast<uint8_t>(busy);
    mPreviousMeasurement = current;
    // Stops the copy only; the task's own watch runs on.
    mPreviousMeasurement.stop();
}

// ---- operations ------------------------------------------------------------

void QEL_Task::start()
{
    QEL_TRACE(mTraceMask, narrow(getClassName()).data() << "::start()");
    QEL_MutexLock lock(&mStateLock);
    const int32_t state = mState.load();
    if (state != CREATED) {
        refuseState(__LINE__, QEL_CString(std::to_string(state).c_str()));
    }
    if (!isStartable()) {
        refuseState(__LINE__, QEL_CString("isStartable == false"));
    }
    // Runs before the state changes, so a doStart() that throws leaves the task out of RUNNING and
    // its listeners untold. The state lock is held throughout.
    doStart();
    setState(RUNNING);
}

void QEL_Task::requireRunning(bool namingClass) const
{
    // The usual case is answered without the lock, as each block passes here. Otherwise the state
    // is read again under the lock, because the task may have become RUNNING in between.
    if (mState.load() == RUNNING) {
        return;
    }
    QEL_MutexLock lock(&mStateLock);
    const int32_t state = mState.load();
    if (state == RUNNING) {
        return;
    }
    if (state == ABORTED) {
        throw AbortingException(__FILE__, __LINE__);
    }
    QEL_CString condition;
    if (namingClass) {
        condition = narrow(getClassName());
        condition += " ";
    }
    condition += std::to_string(state).c_str();
    refuseState(__LINE__, condition);
}

// Runs one step and returns true when it succeeds. A failure is cloned, since the caught object
// ends with its catch block while handleError() runs after it. False means that the handler moved
// the task out of FAILED and the failure is dropped; read() uses that answer to try again.
template <class Step>
bool QEL_Task::handled(int32_t operation, Step&& step)
{
    QEL_OnlyPointer<QEL_Exception> pFailure;
    try {
        step();
        return true;
    } catch (QEL_Exception& e) {
        pFailure = e.clone();
    } catch (...) {
        pFailure = unknownFailure(__LINE__);
    }
    if (handleError(pFailure, operation)) {
        // May be another exception than the one caught: handleError() replaces it with an
        // AbortingException when the task was aborted.
        pFailure->raise();
    }
    return false;
}

void QEL_Task::write(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    QEL_TRACE(mDataTraceMask, narrow(getClassName()).data() << "::write()");
    requireRunning(false);
    Lap lap(*this, WRITE_WATCH);
    // Stands outside handled(), so a call in the wrong mode is refused without consulting the
    // error handler or failing the task.
    if (mMode != BACKUP) {
        refuseMode(__LINE__);
    }
    handled(WRITE_OPERATION, [&] {
        // Taken before the message is moved into doWrite(), after which the pointer can't be used
        // here. The total grows only once doWrite() has returned, so a failed block isn't counted.
        const uint32_t length = pMessage->getPayloadLength();
        doWrite(std::move(pMessage));
        mTotal.fetch_add(length, std::memory_order_relaxed);
        updatePerformance(false);
    });
}

QEL_OnlyPointer<QEL_DataMessage> QEL_Task::read()
{
    QEL_TRACE(mDataTraceMask, narrow(getClassName()).data() << "::read()");
    requireRunning(true);
    QEL_OnlyPointer<QEL_DataMessage> pMessage;
    bool done = false;
    {
        // The block ends this lap before a possible second attempt, which starts a lap of its own.
        Lap lap(*this, READ_WATCH);
        if (mMode != RESTORE) {
            refuseMode(__LINE__);
        }
        done = handled(READ_OPERATION, [&] {
            pMessage = doRead();
            // A null from doRead() adds nothing to the total and is passed on to the caller as a
            // successful read.
            if (pMessage.get() != nullptr) {
                mTotal.fetch_add(pMessage->getPayloadLength(), std::memory_order_relaxed);
            }
            updatePerformance(false);
        });
    }
    if (done) {
        return pMessage;
    }
    // The handler set the task running again: the next message is read as if
    // the failed read had not happened.
    return read();
}

void QEL_Task::closeBackup()
{
    QEL_TRACE(mTraceMask, narrow(getClassName()).data() << "::closeBackup()");
    QEL_MutexLock lock(&mStateLock);
    Lap lap(*this, CLOSE_WATCH);
    // Closing a closed task again does nothing; in other states than RUNNING the check below
    // raises.
    if (mState.load() == CLOSED) {
        return;
    }
    requireRunning(false);
    if (mMode != BACKUP) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    handled(CLOSE_OPERATION, [&] {
        setState(CLOSING);
        {
            // The hook runs without the state lock, so that other threads can meanwhile abort the
            // task or end it through closeForCommittedStream().
            FullRelease released(mStateLock);
            doCloseBackup();
        }
        // When closeForCommittedStream() has already ended the task, ending it here again would
        // write its stubs and report it twice. A failure kept there is raised by this call, inside
        // handled(), and so takes the normal path of a close error.
        if (closedForStream()) {
            return;
        }
        {
            FullRelease released(mStateLock);
            updatePerformance(true);
        }
        endClose();
    });
}

void QEL_Task::closeForCommittedStream()
{
    QEL_MutexLock lock(&mStateLock);
    // Acts only on a registered task that is in the middle of closeBackup() and has not been ended
    // this way yet; for any other it returns without a word.
    if (mState.load() != CLOSING || mClosedForStream || !mRegistered) {
        return;
    }
    // Set before the lock is given up below, so a second call in that gap returns at the check
    // above.
    mClosedForStream = true;
    try {
        {
            FullRelease released(mStateLock);
            updatePerformance(true);
        }
        endClose();
    } catch (const QEL_Exception& e) {
        // Kept instead of thrown: the caller is not the one closing this task, and closeBackup()
        // raises it later through closedForStream().
        mpStreamCloseFailure = e.clone();
    } catch (...) {
        mpStreamCloseFailure = unknownFailure(__LINE__);
    }
}

bool QEL_Task::closedForStream() const
{
    if (!mClosedForStream) {
        return false;
    }
    if (mpStreamCloseFailure.get() != nullptr) {
        mpStreamCloseFailure->raise();
    }
    return true;
}

// Completes a close: stubs first, then success and the CLOSED state, then the report to the
// manager. Called with the state lock held and the state CLOSING.
void QEL_Task::endClose()
{
    // Declared before the hold, so that it is destroyed after it and the manager outlives the
    // unlocking of its lock. Without a manager, the close ends with no stubs and no report.
    const QEL_CountedPointer<QEL_SessionManager> pcManager = registeredManager();
    ManagerHold hold(pcManager.get(), mStateLock);
    // Taking the manager's lock gave up the state lock for a moment, in which an abort may have
    // come through; the caller's earlier check no longer counts.
    const int32_t now = mState.load();
    if (now == ABORTED) {
        throw AbortingException(__FILE__, __LINE__);
    }
    if (now != CLOSING) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    QEL_DataKey dataKey;
    if (pcManager.get() != nullptr) {
        // The file is complete: the storage tasks record it.
        dataKey = pcManager->findDataKey(*this);
        // Before mSuccess is set: if recording the stubs throws, the task must not count as
        // successful.
        pcManager->writeStubs(dataKey);
    }
    mSuccess = true;
    setState(CLOSED);
    stopWatch(WRITE_WATCH);
    stopWatch(READ_WATCH);
    if (pcManager.get() != nullptr) {
        pcManager->taskEnded(dataKey, true);
    }
}

void QEL_Task::abort(bool success)
{
    QEL_TRACE(mTraceMask, narrow(getClassName()).data() << "::abort(" << (success ? "true" : "false") << ")");
    // Told when it goes, after both locks below are given up: the lines of
    // a stream that end together tell their success side by side.
    QEL_SessionManager::LineEnd end;
    QEL_MutexLock lock(&mStateLock);
    const QEL_CountedPointer<QEL_SessionManager> pcManager = registeredManager();
    ManagerHold hold(pcManager.get(), mStateLock);
    // Done before the state is examined, so even an abort of an already ended task refreshes the
    // performance record.
    updatePerformance(true);
    Lap lap(*this, CLOSE_WATCH);
    // Read only after the manager's lock is held, since the state lock was free in between and the
    // task may have ended. This makes a second abort, or one after a successful close, harmless.
    const int32_t state = mState.load();
    if (state == ABORTED || state == CLOSED) {
        return;
    }
    // Keeps what endLine() returns in the outer variable, so that its work waits until the locks
    // below that declaration are gone.
    const auto reportEnd = [&] {
        if (pcManager.get() != nullptr) {
            end = pcManager->endLine(pcManager->findDataKey(*this), mSuccess);
        }
    };
    try {
        // The caller decides whether an aborted task counts as successful; set first, so that
        // setState() copies it into the performance record.
        mSuccess = success;
        doAbort();
        setState(ABORTED);
    } catch (...) {
        QEL_TRACE(mTraceMask, "caught an exception during abort");
        // Even when doAbort() fails, the task must end as ABORTED and the manager must learn of
        // it. Failures of these two steps are swallowed, so that the exception thrown on at the
        // end is the first one.
        try {
            setState(ABORTED);
        } catch (...) {
        }
        try {
            reportEnd();
        } catch (...) {
        }
        QEL_TRACE(mTraceMask, "rethrowing exception");
        throw;
    }
    reportEnd();
}

void QEL_Task::releaseResource()
{
    QEL_TRACE(mTraceMask, narrow(getClassName()).data() << "::releaseResource()");
    {
        QEL_MutexLock lock(&mStateLock);
        const int32_t state = mState.load();
        if (state != ABORTED && state != CLOSED) {
            try {
                // A task released before its end is aborted as unsuccessful. A failure of that
                // abort is traced and dropped, so that doReleaseResource() below still runs.
                abort(false);
            } catch (const QEL_Exception& e) {
                traceIgnored(e);
            } catch (...) {
                QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
            }
        }
    }
    doReleaseResource();
}

// Decides what becomes of a failed operation. True tells the caller to raise pException, which may
// have been replaced; false means the handler gave the task another state than FAILED or ABORTED.
bool QEL_Task::handleError(QEL_OnlyPointer<QEL_Exception>& pException, int32_t operation)
{
    QEL_TRACE(TRACE_ALL, pException->getMessage().toAscii().data()
                             << "in serviceMetod " << narrow(getClassName()).data() << ":" << operation);
    QEL_MutexLock lock(&mStateLock);
    // The operation may have failed just because the task was aborted meanwhile, so the caller
    // gets the abort rather than its side effect.
    if (mState.load() == ABORTED) {
        pException = new AbortingException(__FILE__, __LINE__);
    }
    const int32_t oldState = mState.load();
    setState(FAILED);
    {
        // The handler runs without the state lock, so other threads can reach the task while it
        // works. It gets the earlier state too, and answers through the state it leaves behind; an
        // exception of its own is only traced.
        FullRelease released(mStateLock);
        try {
            ErrorHandler& handler = getErrorHandler();
            if (operation == WRITE_OPERATION) {
                handler.onWriteError(*pException, *this, oldState);
            } else if (operation == READ_OPERATION) {
                handler.onReadError(*pException, *this, oldState);
            } else {
                handler.onCloseBackupError(*pException, *this, oldState);
            }
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught (...). This is usually not necessarily an error");
        }
    }
    notifyStateListeners();
    // Both the handler and other threads may have changed the state since FAILED was set, so the
    // outcome rests on this fresh value.
    const int32_t state = mState.load();
    if (state == ABORTED) {
        pException = new AbortingException(__FILE__, __LINE__);
        return true;
    }
    if (state == FAILED) {
        try {
            // Nobody rescued the task, so it is ended here. A failure of the abort is dropped, and
            // the caller still gets the exception that started it all.
            abort(false);
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception during abort");
        }
        return true;
    }
    return false;
}

// ---- protected defaults ----------------------------------------------------

void QEL_Task::doStart() {}

// Without an override, a close goes straight on to endClose().
void QEL_Task::doCloseBackup() {}

// Called on each release, also when the abort before it failed, so an override can't rely on
// doAbort() having finished.
void QEL_Task::doReleaseResource() {}

// An override runs with the state lock held, and the session manager's too when there is one; it
// must not wait for a thread that needs either.
void QEL_Task::doAbort() {}
