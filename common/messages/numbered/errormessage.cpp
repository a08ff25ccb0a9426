/*
 * Carries one error text as a message of type 223; read steps over the two closings that write
 * puts behind it.
 */
#include "common/messages/numbered/errormessage.h"

ErrorMessage::ErrorMessage()
{
    getHeader().setType(TYPE);
}

ErrorMessage::~ErrorMessage() = default;

void ErrorMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mErrorString);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void ErrorMessage::read()
{
    QEL_Message::read();
    mErrorString = getText();
    step();
    step();
}
