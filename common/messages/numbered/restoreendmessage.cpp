/*
 * Writes one text into an opened section, closes body and message, and reads the text back in the
 * same order.
 */
#include "common/messages/numbered/restoreendmessage.h"

RestoreEndMessage::RestoreEndMessage()
{
    getHeader().setType(TYPE);
}

RestoreEndMessage::~RestoreEndMessage() = default;

void RestoreEndMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mMessageText);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void RestoreEndMessage::read()
{
    QEL_Message::read();
    mMessageText = getText();
    step();
    step();
}
