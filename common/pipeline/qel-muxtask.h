#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/pipeline/qel-asynctask.h"
#include "common/pipeline/qel-taskclass.h"
#include "common/pipeline/qel-taskqueue.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"

class QEL_MuxInTask;

// Lets the files of one stream share one stored object. On backup every
// file's line ends in an input (QEL_MuxInTask) that stamps each block with
// its mux index and its own sequence number and puts it into the one shared
// queue; the dispatcher writes the blocks to the single successor in arrival
// order. The stream ends at the commit barrier: an input that closes waits
// until every input has closed or aborted, then exactly one of them waits until
// the dispatcher has written every queued block and closes the successor
// for all, and all share its outcome. An abort goes downstream
// only when the last live input aborts. On restore the restore dispatcher
// reads the stored stream and hands each block to the queue of its mux
// index (blocks of an index without input are dropped); the inputs check
// the sequence.
//
// Memory bound of a backup: the shared queue's 50 messages plus one block per
// input being stamped and one in the dispatcher's hands. Of a restore: one
// queue of 50 per existing input plus the dispatcher's block; one full input
// queue stalls every input. Blocks are never copied.
//
// Threading: the inputs and their flags (commit requested, aborted) and the
// commit state are guarded by mCommitMutex. mCommitCondition is signalled
// by an abort and by the end of the commit, whose waiters re-test; a close
// that leaves the barrier open wakes nobody (a stream of n files would
// otherwise wake its waiting inputs about n * n / 2 times). The successor's closeBackup and the
// asynchronous abort run with mCommitMutex given up completely. The inputs
// array is filled before start, on the thread that builds the session. The
// restore dispatcher's queues are set before start and afterwards touched
// only by the dispatcher thread. Lock order: an input's state lock before the
// multiplexer's (the first input start starts the multiplexer), either before
// mCommitMutex.
class QEL_MuxTask : public QEL_TaskClass<QEL_MuxTask, QEL_AsyncTask> {
public:
    static constexpr const char16_t* kClassName = u"QEL_MuxTask";

    // Reads the stored stream from the source and distributes it by mux
    // index. It ends when the source ends or fails, or when no input queue is
    // left; then it closes the queues that remain (with the failure, if any)
    // and leaves the source to the end or abort of the session.
    class MuxRestoreDispatcher : public QEL_AsyncTask::RestoreDispatcher {
    public:
        explicit MuxRestoreDispatcher(uint64_t length);
        ~MuxRestoreDispatcher() override;
        // Before the dispatcher starts. An index not below the length raises
        // VQM9206E, an empty queue VQM9203E.
        void setQueue(uint64_t index, const QEL_CountedPointer<QEL_TaskQueue>& pcQueue);
        void setSource(const QEL_CountedPointer<QEL_Task>& pcSource);
        bool run() override;
        bool handleException(QEL_Exception& exception) override;

    private:
        void closeRemaining(const QEL_Exception* pReason);

        std::vector<QEL_CountedPointer<QEL_TaskQueue>> mppcQueue;
        uint64_t mLength;
    };

    QEL_MuxTask(const std::shared_ptr<QEL_Service::Policy>& pcPolicy, uint64_t muxBound, Mode mode, uint32_t traceMask,
                uint32_t dataTraceMask, const QEL_WString& type);
    QEL_MuxTask(const QEL_MuxTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_MuxTask& operator=(const QEL_MuxTask& other);
    ~QEL_MuxTask() noexcept(false) override;

    // This task's switch, then every existing input's.
    void setPerformanceTrace(bool activate) override;
    // Data pass through the queue and the dispatchers only: VQM9201E.
    QEL_Stopwatch getPerformance() override;
    uint64_t getTotalIn() override;
    uint64_t getTotalOut() override;
    std::shared_ptr<Dispatcher> createRestoreDispatcher() override;

    // The input of the mux index, made on first request while the task is
    // in its initial state.
    QEL_CountedPointer<QEL_MuxInTask> getInput(uint64_t index);
    uint64_t getMuxBound() const { return mMuxBound; }

    // Called by the inputs from their close and abort.
    void commitData(QEL_MuxInTask& input);
    void abortDataCommit(QEL_MuxInTask& input);
    // Called by the inputs' start: starts this task unless it runs already.
    void startFromInput();
    // How often the inputs waiting in commitData were woken (each time all
    // of them), for the tests.
    uint64_t getCommitSignals();
    // How often the stream waited for the dispatcher to write what was
    // queued before its commit, for the tests.
    uint64_t getQueueBarriers();
    // Inputs in commitData now, waiting or committing, for the tests.
    uint32_t getInputsInCommit();

protected:
    void doStart() override;
    // Close and abort happen through the inputs only: VQM9201E.
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;
    void doCloseBackup() override;
    void doAbort() override;

private:
    bool existsLocked(uint64_t index);
    bool allAbortedLocked();
    // True once every input has closed, aborted or gone; moves mBarrierNext.
    bool barrierReachedLocked();
    void signalCommitChangeLocked();
    // Returns once the dispatcher has written every block put before; the
    // queue's abort reason (or QEL_InterruptedException) when it never will.
    void awaitQueuedBlocks(QEL_TaskQueue& queue);

    const uint64_t mMuxBound;
    std::shared_ptr<MuxRestoreDispatcher> mpcRestoreDispatcher;
    QEL_Mutex mCommitMutex;
    QEL_Condition mCommitCondition;
    std::vector<QEL_WeakReference> mInputs;  // these three guarded by mCommitMutex
    std::vector<bool> mCommitRequested;
    std::vector<bool> mAborted;
    bool mCommitPending;  // guarded by mCommitMutex
    bool mCommitted;      // guarded by mCommitMutex
    // Every input below it has closed, aborted or gone, which none of them
    // undoes once the task runs; guarded by mCommitMutex.
    uint64_t mBarrierNext = 0;
    uint64_t mCommitSignals = 0;                     // guarded by mCommitMutex
    uint64_t mQueueBarriers = 0;                     // guarded by mCommitMutex
    uint32_t mInputsInCommit = 0;                    // guarded by mCommitMutex
    QEL_OnlyPointer<QEL_Exception> mpCommitOutcome;  // guarded by mCommitMutex
};
