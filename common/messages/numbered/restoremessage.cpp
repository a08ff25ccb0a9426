/*
 * Sends the file list first, then three texts, an integer and a double, and reads them back in
 * that order.
 */
#include "common/messages/numbered/restoremessage.h"

RestoreMessage::RestoreMessage() : mNumber(0), mValue(0)
{
    getHeader().setType(TYPE);
}

RestoreMessage::~RestoreMessage() = default;

void RestoreMessage::write()
{
    openSection();
    QEL_Message::write();
    mFiles.write(*this);
    putText(mFirstText);
    putText(mSecondText);
    putText(mThirdText);
    putInt(mNumber);
    putDouble(mValue);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void RestoreMessage::read()
{
    QEL_Message::read();
    // Throws on a count the text cannot hold, which leaves the fields after the list as they were.
    mFiles.read(*this);
    mFirstText = getText();
    mSecondText = getText();
    mThirdText = getText();
    mNumber = getInt();
    mValue = getDouble();
    step();
    step();
}
