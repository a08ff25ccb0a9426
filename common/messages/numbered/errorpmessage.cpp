/*
 * Carries an error text and then its number; a reader that asked for the number first would meet
 * the text item instead.
 */
#include "common/messages/numbered/errorpmessage.h"

ErrorPMessage::ErrorPMessage() : mErrorNumber(0)
{
    getHeader().setType(TYPE);
}

ErrorPMessage::~ErrorPMessage() = default;

void ErrorPMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mErrorString);
    putInt(mErrorNumber);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void ErrorPMessage::read()
{
    QEL_Message::read();
    mErrorString = getText();
    mErrorNumber = getInt();
    step();
    step();
}
