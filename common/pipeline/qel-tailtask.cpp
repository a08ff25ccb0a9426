#include "common/pipeline/qel-tailtask.h"

QEL_TailTask::QEL_TailTask(Mode mode, const QEL_WString& type, uint32_t traceMask, uint32_t dataTraceMask)
    : QEL_Task(mode, type, traceMask, dataTraceMask)
{
}

QEL_TailTask::~QEL_TailTask() noexcept(false) = default;
