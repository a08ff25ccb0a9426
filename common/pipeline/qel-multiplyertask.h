#pragma once

#include <cstdint>
#include <vector>

#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-task.h"
#include "common/pipeline/qel-taskclass.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-stopwatch.h"

// Makes several copies of one stream, one per successor (each an
// asynchronous task leading to the storage task of one server copy). On
// backup every block is copied once per successor, by an allocator built from
// that successor's own property table, and the incoming block is never passed
// on itself. On restore the blocks come from one copy; when a read of that
// copy fails, the error handler switches to the next copy, reads and drops
// the blocks already delivered, and the failed read is repeated on the new
// copy.
//
// Threading: no thread of its own. write, read and close run on the thread of
// the stage in front of it; the read position and the count of blocks read
// are touched by that thread only (the error handler runs on it too). The
// successors and allocators are fixed before start. The abort flag is guarded
// by mAbortLock, because the session's abort may arrive on another thread
// while a copy switch runs; the switch holds the state lock except while it
// reads from the new copy.
class QEL_MultiplyerTask : public QEL_TaskClass<QEL_MultiplyerTask, QEL_Task> {
public:
    static constexpr const char16_t* kClassName = u"QEL_MultiplyerTask";

    // Switches to the next copy on a read error (see the class comment).
    class MultiplyerErrorHandler : public QEL_Task::ErrorHandler {
    public:
        void onReadError(QEL_Exception& exception, QEL_Task& task, int32_t oldState) override;
    };

    QEL_MultiplyerTask(Mode mode, const QEL_WString& name, uint32_t traceMask, uint32_t dataTraceMask);
    QEL_MultiplyerTask(const QEL_MultiplyerTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_MultiplyerTask& operator=(const QEL_MultiplyerTask& other);
    ~QEL_MultiplyerTask() noexcept(false) override;

    // Inserts the successor of a copy at the position (the number of
    // successors appends; a larger position raises VQM9201E). Only in the
    // initial state, else VQM9211E with the state.
    void setSuccessor(uint64_t index, const QEL_CountedPointer<QEL_Task>& pcSuccessor);
    using QEL_Task::setSuccessor;

    // The blocks this task takes in.
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mProperties; }
    // This task's stopwatch with every successor's taken away: the copying
    // time alone.
    QEL_Stopwatch getPerformance() override;

    uint64_t getSuccessorCount() const { return mSuccessors.size(); }
    // The copy read on restore.
    uint64_t getActualReadTask() const { return mActualReadTask; }

protected:
    void doStart() override;
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override;
    QEL_OnlyPointer<QEL_DataMessage> doRead() override;
    void doCloseBackup() override;
    void doAbort() override;

private:
    bool isAborted();
    // One attempt of the switch to the next copy: true when the task may go
    // on reading; raises when the new copy fails too.
    bool switchToNextCopy(QEL_Exception& first);

    std::vector<QEL_CountedPointer<QEL_Task>> mSuccessors;
    std::vector<QEL_CountedPointer<QEL_DataBlockAllocator>> mAllocators;  // backup, from doStart
    QEL_DataBlockAllocator::PropertyTable mProperties;
    uint64_t mActualReadTask;  // reading thread only
    uint64_t mBlocksRead;      // reading thread only
    QEL_Mutex mAbortLock;
    bool mAborted;  // guarded by mAbortLock
};
