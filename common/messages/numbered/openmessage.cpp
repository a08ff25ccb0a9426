/*
 * Moves one text to and from the message body; read steps past the two closings that write puts
 * behind it.
 */
#include "common/messages/numbered/openmessage.h"

OpenMessage::OpenMessage()
{
    getHeader().setType(TYPE);
}

OpenMessage::~OpenMessage() = default;

void OpenMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mMessageText);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void OpenMessage::read()
{
    QEL_Message::read();
    mMessageText = getText();
    step();
    step();
}
