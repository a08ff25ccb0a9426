#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-task.h"
#include "common/pipeline/qel-taskclass.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-stopwatch.h"

// The pipeline stage that run-length codes zero units (qel-compresstaskcodec.h
// holds the stored format): on backup it encodes the plain blocks it is
// written into compressed blocks of the block size that it writes to its
// successor; on restore it reads compressed blocks from its successor and
// returns plain blocks expanded from them.
//
// It holds at most two blocks of its own: on backup the plain block being
// encoded and the compressed block being filled, on restore the compressed
// input and the expanded output. Everything else waits in the queues around
// it.
//
// Threading: no thread and no lock of its own. Its operations run on the
// thread of the stage that calls it, one at a time, and it calls its
// successor on that thread.
class QEL_CompressTask : public QEL_TaskClass<QEL_CompressTask, QEL_Task> {
public:
    static constexpr const char16_t* kClassName = u"QEL_CompressTask";

    enum CompressAlgorithm : int32_t {
        RLZ_8 = 1,   // runs of zero bytes
        RLZ_32 = 4,  // runs of zero 32-bit words
        RLZ_64 = 5,  // declared, not supported
    };

    // The task of the algorithm for blocks of blockSize payload bytes.
    // RLZ_64 raises QEL_IllegalParameterException VQM9206E (5, "not supported
    // yet"), any other unknown value VQM9206E (the value, "RLZ_8=1, RLZ_32=4,
    // RLZ_64=5"); a block size below 1 is refused with VQM9206E too.
    static QEL_CountedPointer<QEL_CompressTask> create(int32_t algorithm, int32_t blockSize, Mode mode,
                                                       const QEL_WString& name, uint32_t traceMask,
                                                       uint32_t dataTraceMask);

    QEL_CompressTask(const QEL_CompressTask&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_CompressTask& operator=(const QEL_CompressTask& other);
    ~QEL_CompressTask() noexcept(false) override;

    // The blocks on the plain side: those it is written on backup and those
    // it returns on restore.
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override;
    void setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor) override;
    // This task's stopwatch with the successor's taken away: the time spent
    // coding alone.
    QEL_Stopwatch getPerformance() override;
    // The compressed bytes handed on (backup) or read (restore).
    uint64_t getTotalOut() override;

protected:
    QEL_CompressTask(Mode mode, const QEL_WString& name, uint32_t traceMask, uint32_t dataTraceMask);

    // Checks the mode, builds the allocator of the produced blocks, starts
    // the successor, then the instance's own start.
    void doStart() override;
    void doAbort() override;
    virtual void doStartInstance() = 0;

    QEL_Task& successor();

    QEL_CountedPointer<QEL_Task> mpcSuccessor;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;  // set by doStart
    QEL_DataBlockAllocator::PropertyTable mPropertyTable;
};
