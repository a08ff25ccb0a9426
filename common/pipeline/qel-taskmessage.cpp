/*
 * Fixes the kind of a message at construction, unchecked, so whoever takes one must expect unknown
 * kinds.
 */
#include "common/pipeline/qel-taskmessage.h"

#include "library/base/qel-exception.h"

QEL_TaskMessage::QEL_TaskMessage(int32_t kind) : mKind(kind) {}

QEL_TaskMessage& QEL_TaskMessage::operator=(const QEL_TaskMessage& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TaskMessage::~QEL_TaskMessage() = default;
