/*
 * Gives tasks without batching a working batch interface: addStub goes straight to writeStubs, so
 * nothing is ever pending or full and a commit does nothing.
 */
#include "common/pipeline/qel-tailtask.h"

QEL_TailTask::QEL_TailTask(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask)
    : QEL_Task(mode, type, traceMask, dataTraceMask)
{}

QEL_TailTask::~QEL_TailTask() noexcept(false) = default;

void QEL_TailTask::addStub(VornObjectInfo& record, const QEL_DataKey& dataKey)
{
    writeStubs(record, dataKey);
}

bool QEL_TailTask::hasPendingStubs()
{
    return false;
}

bool QEL_TailTask::isStubBatchFull()
{
    return false;
}

void QEL_TailTask::commitStubs() {}
