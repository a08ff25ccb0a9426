#pragma once

#include "common/messages/qel-datakey.h"
#include "common/pipeline/qel-task.h"
#include "common/storage/vornobjectinfo.h"

// The last task of a line: besides the data, it stores one stub per file of
// the stream once the stream is closed.
//
// Threading: as the task base; writeStubs is called by the session manager's
// thread after the close.
class QEL_TailTask : public QEL_Task {
public:
    QEL_TailTask(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask);
    ~QEL_TailTask() noexcept(false) override;

    // Stores the stub of one file: record is its object information, the
    // data key's file name names the stub.
    virtual void writeStubs(VornObjectInfo& record, const QEL_DataKey& dataKey) = 0;
};
