/*
 * Carries the index of a successful delete through a message stream, with read() taking back in
 * order what write() puts.
 */
#include "common/delete-ok-message.h"

Delete_OK_Message::Delete_OK_Message() : mIdx(0)
{
    getHeader().setType(TYPE);
}

Delete_OK_Message::~Delete_OK_Message() = default;

void Delete_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Delete_OK_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    step();
    step();
}
