#pragma once

#include "common/messages/qel-datakey.h"
#include "common/pipeline/qel-task.h"
#include "common/storage/vornobjectinfo.h"

// The last task of a line: besides the data, it stores one stub per file of
// the stream once the stream is closed.
//
// Threading: as the task base; the stub operations are called by the session
// manager's thread after the close, with the session manager's lock held.
class QEL_TailTask : public QEL_Task {
public:
    QEL_TailTask(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask);
    ~QEL_TailTask() noexcept(false) override;

    // Stores the stub of one file: record is its object information, the
    // data key's file name names the stub.
    virtual void writeStubs(VornObjectInfo& record, const QEL_DataKey& dataKey) = 0;

    // The stubs of a stream in batches: a task that can hold several files'
    // stubs in one transaction adds each with addStub and makes the batch
    // durable with commitStubs, so a stream of many files costs the server
    // one round of syncs instead of one per file. Until commitStubs returns,
    // no file of the batch may be reported stored; when it raises, none of
    // them is. This base stores each stub at once (writeStubs) and holds
    // nothing back.
    virtual void addStub(VornObjectInfo& record, const QEL_DataKey& dataKey);
    // True while stubs added wait for commitStubs.
    virtual bool hasPendingStubs();
    // True when the batch cannot take another stub: commit it first.
    virtual bool isStubBatchFull();
    virtual void commitStubs();
};
