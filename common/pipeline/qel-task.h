#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-stopwatch.h"

// The node of a data-mover pipeline. A backup pushes data messages head to
// tail with write, a restore pulls them tail to head with read. The public
// operations are the same for every task: they check state and mode, time the
// work, count the bytes, call the protected operation the derived task
// implements, turn failures into calls of the error handler and tell the
// state listeners. Derived tasks implement the protected operations only.
//
// States: 0 created, 1 running, 2 closing, 3 closed, 4 failed, 5 aborted.
//
// Threading:
// - mStateLock (recursive) guards the error handler, the listeners, the
//   session-manager link and every change of mState; start, closeBackup,
//   abort, releaseResource and the listener walk run under it. closeBackup
//   and the error handling release it completely (counting the holds) while
//   doCloseBackup and the error handler run, so that other threads (the
//   dispatcher draining this task's queue) can call the task meanwhile, and
//   take it again as often.
// - write and read test mState without the lock (it is atomic) and take the
//   lock only to report a wrong state.
// - The byte total and the stopwatches have one writing thread, the one that
//   feeds or drains the task, and are read by others: mTotal is atomic, the
//   stopwatches are started, stopped and copied under mPerformanceLock (only
//   while performance tracing is on, so a task without it pays a flag test).
//   mPerformanceLock also guards the performance record and the previous
//   measurement.
// - Lock order: mStateLock before mPerformanceLock. A registered task takes
//   its session manager's lock before its own: closeBackup (after
//   doCloseBackup) and abort give up their own lock completely, take the
//   manager's and then their own again, report the end of the line (and, on
//   close, the file complete) with both held, and let the manager's go first.
//   A success that abort reports is told to the session's handlers only
//   after abort has given up both locks.
class QEL_SessionManager;

class QEL_Task : public QEL_ConcurrentObject {
public:
    enum Mode : int32_t { BACKUP = 0, RESTORE = 1 };

    static constexpr int32_t CREATED = 0;
    static constexpr int32_t RUNNING = 1;
    static constexpr int32_t CLOSING = 2;
    static constexpr int32_t CLOSED = 3;
    static constexpr int32_t FAILED = 4;
    static constexpr int32_t ABORTED = 5;

    // Operation numbers of the error handling, as they appear in traces.
    static constexpr int32_t WRITE_OPERATION = 0;
    static constexpr int32_t READ_OPERATION = 1;
    static constexpr int32_t CLOSE_OPERATION = 2;

    // What the task does when write, read or closeBackup fails. The plain
    // handler only traces and leaves the task failed, after which the task
    // aborts itself and the failure reaches the caller. A handler that wants
    // the task to go on sets its state back to running before it returns.
    // Called without the task's state lock held.
    class ErrorHandler {
    public:
        virtual void onWriteError(QEL_Exception& exception, QEL_Task& task, int32_t oldState);
        virtual void onReadError(QEL_Exception& exception, QEL_Task& task, int32_t oldState);
        virtual void onCloseBackupError(QEL_Exception& exception, QEL_Task& task, int32_t oldState);
        virtual ~ErrorHandler();
    };

    // Told about state changes, with the task's state lock held.
    class StateListener {
    public:
        virtual void stateChanged(int32_t oldState, int32_t newState, QEL_Task& task) = 0;
        // Called when stateChanged failed; this version raises the failure again.
        virtual void onListenerException(QEL_Exception& exception, int32_t oldState, int32_t newState, QEL_Task& task);
        virtual ~StateListener();
    };

    // Raised by an operation that finds the task aborted: VQM9309E.
    class AbortingException : public QEL_Exception {
    public:
        AbortingException(const char* sourceFile, int32_t line, int32_t appendStackTrace = 0);
        explicit AbortingException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
        AbortingException(const AbortingException& other);
        // Self-assignment does nothing; any other raises VQM9201E.
        AbortingException& operator=(const AbortingException& other);
        ~AbortingException() override;
        AbortingException* clone() const override;
        [[noreturn]] void raise() const override;
    };

    // What the session manager polls for its performance messages.
    struct PerformanceRecord {
        double bytesIn;
        double bytesOut;
        double time;   // of the last measurement, seconds since 1970
        uint8_t busy;  // percentage of the last window spent working
        int32_t state;
        bool success;
    };

    // Gives up every hold the calling thread has on the mutex and takes them
    // all back when it goes, on every way out: what a task does while it
    // waits for another thread that may need the lock.
    class FullRelease {
    public:
        explicit FullRelease(QEL_Mutex& mutex);
        ~FullRelease();
        FullRelease(const FullRelease&) = delete;
        FullRelease& operator=(const FullRelease&) = delete;

    private:
        QEL_Mutex& mMutex;
        int32_t mHolds;
    };

    QEL_Task(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask);
    QEL_Task(const QEL_Task&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_Task& operator=(const QEL_Task& other);
    ~QEL_Task() noexcept(false) override;

    // The table describing the blocks the task wants to receive.
    virtual QEL_DataBlockAllocator::PropertyTable& getPropertyTable() = 0;
    virtual QEL_WString getClassName() const;
    virtual bool isA(const QEL_WString& className) const;
    // Ends the task if it has not ended and releases what it holds.
    virtual void releaseResource();
    virtual void start();
    // Takes the message; when write ends without having handed it on, the
    // message is destroyed.
    virtual void write(QEL_OnlyPointer<QEL_DataMessage> pMessage);
    // The next data message; empty at the end of the data.
    virtual QEL_OnlyPointer<QEL_DataMessage> read();
    virtual void closeBackup();
    // Ends the close of this line's head on the thread that committed the
    // stream the line's data went into, while the line's own thread still
    // waits for that commit to end: the stream's end is then reported without
    // waiting for every line's thread to be woken in turn (each wake-up of a
    // sleeping thread costs tens of microseconds on a loaded host). The
    // line's own thread returns from closeBackup when it wakes, raising what
    // this close raised. Does nothing for a task that is no line's head or
    // that is not closing. Called without the task's state lock held.
    void closeForCommittedStream();
    // Ends the task at once; closed and aborted tasks stay as they are.
    virtual void abort(bool success = false);
    virtual void setErrorHandler(QEL_OnlyPointer<ErrorHandler> pHandler);
    // The installed handler; a plain one is installed when there is none.
    virtual ErrorHandler& getErrorHandler();
    virtual void setPerformanceTrace(bool activate);
    virtual bool isPerformanceTraceOn();
    virtual bool isStartable();
    // Tasks with one successor take it; this one refuses (VQM9201E).
    virtual void setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor);
    // The property of the monitoring allocator that times this task's waits
    // for blocks with the stopwatch of its mode.
    virtual QEL_OnlyPointer<QEL_DataBlockAllocator::Property> createPerfMonProperty();
    virtual QEL_Stopwatch getClosePerformance();
    // A copy of the stopwatch of the task's mode.
    virtual QEL_Stopwatch getPerformance();
    virtual uint64_t getTotalIn();
    virtual uint64_t getTotalOut();

    int32_t getState() const;
    void setState(int32_t state);
    Mode getMode() const { return mMode; }
    const QEL_WString& getType() const { return mType; }
    uint32_t getTraceMask() const { return mTraceMask; }
    uint32_t getDataTraceMask() const { return mDataTraceMask; }
    // The session manager that takes the task over registers itself; the
    // task observes it and reports its end there.
    void setSessionManager(QEL_SessionManager& manager);
    // The total when the task succeeded, else 0.
    uint64_t getSuccessTotal();
    // VQM9202E before the task is registered.
    bool isSuccessful();
    // A copy; the next write or read brings the record up to date.
    PerformanceRecord getPerformanceRecord();
    void addStateListener(QEL_OnlyPointer<StateListener> pListener);

    static QEL_Task& cast(QEL_Task& task);

    // Runs one step of a close, abort, release or destruction: a failure is
    // traced ("\n ignored." after its message, or "caught exception (...);
    // ignored.") and the remaining steps go on.
    template <class Step>
    static void ignoringFailure(Step&& step)
    {
        try {
            step();
        } catch (const QEL_Exception& e) {
            traceIgnored(e);
        } catch (...) {
            traceIgnoredUnknown();
        }
    }
    static QEL_CountedPointer<QEL_DataBlockAllocator> createAllocator(QEL_DataBlockAllocator::PropertyTable& table);

protected:
    virtual void doStart();
    virtual void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) = 0;
    virtual QEL_OnlyPointer<QEL_DataMessage> doRead() = 0;
    virtual void doCloseBackup();
    virtual void doReleaseResource();
    virtual void doAbort();

    // The stopwatch the monitoring allocator of this task times with, and the
    // lock under which it must start and stop it.
    QEL_Stopwatch& getModeStopwatch();
    QEL_Mutex& getPerformanceLock() { return mPerformanceLock; }
    // For derived tasks whose own settings are guarded by the state lock.
    QEL_Mutex& getStateLock() const { return mStateLock; }

    // Traces a failure that close, abort, release or destruction ignore.
    static void traceIgnored(const QEL_Exception& exception);
    static void traceIgnoredUnknown();

private:
    enum Watch { WRITE_WATCH, READ_WATCH, CLOSE_WATCH };
    class Lap;

    // VQM9309E when aborted, VQM9211E with the state (after the class name
    // when asked) in any other state than running.
    void requireRunning(bool namingClass) const;
    // Runs the step; its failure goes to handleError and on to the caller
    // unless the error handler took it. Answers whether the step completed.
    template <class Step>
    bool handled(int32_t operation, Step&& step);
    // Answers whether the failure goes on to the caller; may replace it.
    bool handleError(QEL_OnlyPointer<QEL_Exception>& pException, int32_t operation);
    void notifyStateListeners();
    // The session manager to tell of the task's end; empty while the task is
    // unregistered or its session manager is gone.
    QEL_CountedPointer<QEL_SessionManager> registeredManager();
    void updatePerformance(bool force);
    // The end of closeBackup once the data is down the pipeline: the stubs
    // and the report to the session manager. Called with mStateLock held.
    void endClose();
    // Whether closeForCommittedStream took this close over; then raises what
    // it failed with. Called with mStateLock held.
    bool closedForStream() const;
    // VQM9211E with the condition.
    [[noreturn]] void refuseState(int32_t line, const QEL_CString& condition) const;
    [[noreturn]] void refuseMode(int32_t line) const;
    void startWatch(Watch watch);
    void stopWatch(Watch watch);
    QEL_Stopwatch& watch(Watch watch);

    const uint32_t mTraceMask;
    const uint32_t mDataTraceMask;
    const QEL_WString mType;
    const Mode mMode;
    std::atomic<int32_t> mState;
    int32_t mLastNotifiedState;                                   // guarded by mStateLock
    QEL_OnlyPointer<ErrorHandler> mpErrorHandler;                 // guarded by mStateLock
    std::vector<std::unique_ptr<StateListener>> mStateListeners;  // guarded by mStateLock
    mutable QEL_Mutex mStateLock;
    QEL_Mutex mPerformanceLock;
    std::atomic<bool> mPerformanceTraceOn;  // changed only before start
    QEL_Stopwatch mWriteStopwatch;          // these five guarded by mPerformanceLock
    QEL_Stopwatch mReadStopwatch;
    QEL_Stopwatch mCloseStopwatch;
    PerformanceRecord mPerformanceRecord;
    QEL_Stopwatch mPreviousMeasurement;
    std::atomic<uint64_t> mTotal;
    std::atomic<bool> mRefreshRequested;
    QEL_WeakReference mSessionManager;                    // guarded by mStateLock
    bool mRegistered;                                     // guarded by mStateLock
    bool mSuccess;                                        // guarded by mStateLock
    bool mClosedForStream;                                // guarded by mStateLock
    QEL_OnlyPointer<QEL_Exception> mpStreamCloseFailure;  // guarded by mStateLock
};
