#pragma once

#include <cstdint>

#include "common/pipeline/qel-queuedtask.h"
#include "common/pipeline/qel-taskclass.h"
#include "common/pipeline/qel-taskqueue.h"
#include "library/base/qel-countedpointer.h"
#include "library/util/qel-struct64.h"

class QEL_MuxTask;

// One file's entry into a multiplexer. On backup it stamps each block's
// header in place with its mux index and its sequence number and puts it into
// the multiplexer's shared queue; its close waits until the multiplexer has
// written everything it queued, then meets the other inputs at the commit
// barrier. On restore it reads its own queue and checks that the blocks come
// in sequence. Made only by QEL_MuxTask::getInput.
//
// Threading: write or read run on the thread of the line; the sequence is
// touched only there. The multiplexer pointer is set before start under the
// state lock. Close and abort go to the multiplexer, which guards the commit
// flags of all inputs.
class QEL_MuxInTask : public QEL_TaskClass<QEL_MuxInTask, QEL_QueuedTask> {
public:
    static constexpr const char16_t* kClassName = u"QEL_MuxInTask";

    QEL_MuxInTask(const QEL_CountedPointer<QEL_TaskQueue>& pcQueue, uint64_t muxIndex, Mode mode, uint32_t traceMask,
                  uint32_t dataTraceMask, const QEL_WString& type);
    QEL_MuxInTask(const QEL_MuxInTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_MuxInTask& operator=(const QEL_MuxInTask& other);
    ~QEL_MuxInTask() noexcept(false) override;

    // The multiplexer's.
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override;
    // Only in the initial state (VQM9211E), and only a multiplexer (VQM9206E).
    void setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor) override;

    uint64_t getMuxIndex() const { return mMuxIndex; }

protected:
    void doStart() override;
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;
    void doCloseBackup() override;
    void doAbort() override;

private:
    QEL_CountedPointer<QEL_MuxTask> requireMux();

    const uint64_t mMuxIndex;
    dsStruct64_t mSequence;                  // the line's thread only
    QEL_CountedPointer<QEL_MuxTask> mpcMux;  // guarded by the state lock
};
