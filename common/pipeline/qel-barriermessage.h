#pragma once

#include "common/pipeline/qel-controlmessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-barrier.h"

// The control message that lets the thread closing a backup stream wait until
// the thread draining the stream's queue has taken every message put before
// it. It holds a guarded handle of a two-party barrier: processed, it passes
// the barrier; destroyed unprocessed (the queue aborted, the pipeline
// dropped), it marks the barrier bad, so the closing thread's wait ends with
// QEL_InterruptedException instead of hanging.
//
// Threading: the message belongs to one thread at a time; the barrier is
// shared with the closing thread and guards itself.
class QEL_BarrierMessage : public QEL_ControlMessage {
public:
    // A guarded handle of the same barrier (VQM9213E when none can be made).
    explicit QEL_BarrierMessage(QEL_Barrier& barrier);
    QEL_BarrierMessage(const QEL_BarrierMessage&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_BarrierMessage& operator=(const QEL_BarrierMessage& other);
    ~QEL_BarrierMessage() override;

    // Passes the barrier without waiting and clears the guard.
    void process(QEL_TaskQueue& queue) override;
    void pass();
    // Waits at the barrier with the message's handle.
    void wait();

private:
    QEL_OnlyPointer<QEL_Barrier> mpBarrier;
};
