/*
 * Carries the answer to a backup request as the base fields, the index and two closing steps, read
 * in written order.
 */
#include "common/backup-ok-message.h"

Backup_OK_Message::Backup_OK_Message() : mIdx(0)
{
    getHeader().setType(TYPE);
}

Backup_OK_Message::~Backup_OK_Message() = default;

void Backup_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Backup_OK_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    step();
    step();
}
