/*
 * Sends back one echo number, 0 until set, between the section opening and the two closings that
 * read steps over.
 */
#include "common/messages/numbered/inquire-ok-message.h"

Inquire_OK_Message::Inquire_OK_Message() : mEchoNumber(0)
{
    getHeader().setType(TYPE);
}

Inquire_OK_Message::~Inquire_OK_Message() = default;

void Inquire_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mEchoNumber);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Inquire_OK_Message::read()
{
    QEL_Message::read();
    mEchoNumber = getInt();
    step();
    step();
}
