/*
 * Extends the text message with a number: the base part opens the section and writes the text, and
 * this class closes it.
 */
#include "common/messages/numbered/logmessage.h"

LogMessage::LogMessage() : mMessageNumber(0)
{
    getHeader().setType(TYPE);
}

LogMessage::~LogMessage() = default;

void LogMessage::write()
{
    TextMessage::write();
    putInt(mMessageNumber);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void LogMessage::read()
{
    TextMessage::read();
    mMessageNumber = getInt();
    step();
    step();
}
