#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "common/pipeline/qel-datablock.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"

// One stored object of the library mode as a file: the head end of a backup
// or restore session that the data mover opened for it. Writing packs the
// caller's bytes into blocks of the session's block size, each numbered in
// the storage API's high/low layout, and hands every full block down the
// pipeline; the last, partly filled block leaves at close, which also ends
// the backup stream. Reading copies the payload of the blocks the pipeline
// delivers into the caller's buffers; closing a restore abandons it. Errors
// of the pipeline reach the caller of write, read and close unchanged.
//
// Destruction drops a pending block (a backup that was never closed stores
// nothing), then the head task, the session manager and the abort trigger,
// which aborts the session when it is the last reference.
//
// Threading: one caller thread at a time; no lock of its own. The pipeline
// behind the head task runs on its own threads and meets the file only
// through the task's queues. The block size field is the caller's.
class QEL_ZARNFile : public QEL_ConcurrentObject {
public:
    // The open modes that write; every other mode reads.
    static constexpr int32_t kBackupMode = 3;
    static constexpr int32_t kArchiveMode = 4;
    // What read answers when nothing was left to read.
    static constexpr int64_t kEndOfObject = -2;

    // The head task is the task of the session's first data key; the write
    // modes build the allocator of their blocks from its properties.
    QEL_ZARNFile(const QEL_CountedPointer<QEL_SessionManager>& pcSessionManager,
                 const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger,
                 const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t openMode);
    QEL_ZARNFile(const QEL_ZARNFile&) = delete;
    QEL_ZARNFile& operator=(const QEL_ZARNFile&) = delete;
    ~QEL_ZARNFile() noexcept(false) override;

    // Takes the block's unread bytes and consumes it. In a read mode or after
    // close: QEL_IllegalStateException VQM9211E ("mode=<n>" or "closed"),
    // nothing written.
    void write(QEL_OnlyPointer<QEL_DataBlock> pBlock);
    // Fills the buffer; 0 when bytes were delivered or the length is 0, -2
    // when nothing was left. The count receives the bytes copied, except for
    // a length of 0, which leaves it untouched. Fewer bytes than asked come
    // only at the end of the object.
    int64_t read(void* pBuffer, uint64_t length, uint64_t* pCount = nullptr);
    // Acts once: a backup hands its pending block over and closes the stream,
    // a restore is aborted. Always 0.
    uint64_t close();

    bool isWriteMode() const { return mOpenMode == kBackupMode || mOpenMode == kArchiveMode; }
    int32_t getOpenMode() const { return mOpenMode; }
    bool isClosed() const { return mClosed; }
    // Blocks handed to the pipeline so far.
    uint64_t getBlockCount() const { return mBlockCount; }
    // The block size the library keeps with the object; the file cuts its
    // blocks at the session's block size whatever this holds.
    uint64_t getBlockSize() const { return mBlockSize; }
    void setBlockSize(uint64_t blockSize) { mBlockSize = blockSize; }

private:
    void handOver();

    // Declared in the reverse order of their release.
    std::shared_ptr<QEL_DravikConnector> mpcConnector;
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> mpcAbortTrigger;
    QEL_CountedPointer<QEL_SessionManager> mpcSessionManager;
    QEL_CountedPointer<QEL_Task> mpcHeadTask;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;
    QEL_OnlyPointer<QEL_DataMessage> mpPending;
    int32_t mOpenMode;
    uint32_t mSessionBlockSize;
    bool mClosed;
    uint64_t mBlockCount;
    uint64_t mBlockSize;
};
