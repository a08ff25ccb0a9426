/*
 * Writes the base message, the index and two end manipulators; read consumes them in the same
 * order, with one step per manipulator.
 */
#include "common/restore-ok-message.h"

Restore_OK_Message::Restore_OK_Message() : mIdx(0)
{
    getHeader().setType(TYPE);
}

Restore_OK_Message::~Restore_OK_Message() = default;

void Restore_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Restore_OK_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    step();
    step();
}
