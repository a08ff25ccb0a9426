/*
 * Writes and reads a reply that holds only a request index, 0 until set; the derived class passes
 * its type number in.
 */
#include "common/messages/numbered/ok-reply-message.h"

OK_Reply_Message::OK_Reply_Message(int32_t type) : mIdx(0)
{
    getHeader().setType(type);
}

OK_Reply_Message::~OK_Reply_Message() = default;

void OK_Reply_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void OK_Reply_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    step();
    step();
}
