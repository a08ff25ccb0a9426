/*
 * Puts one text between the section opening and two closings; read takes the text and then passes
 * both closings.
 */
#include "common/messages/numbered/tracemessage.h"

TraceMessage::TraceMessage()
{
    getHeader().setType(TYPE);
}

TraceMessage::~TraceMessage() = default;

void TraceMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mMessageText);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void TraceMessage::read()
{
    QEL_Message::read();
    mMessageText = getText();
    step();
    step();
}
