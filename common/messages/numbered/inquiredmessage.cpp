/*
 * Moves five texts and a size, sent as a double, between the fields and the message. The texts are
 * matched by position alone, so an empty one is still written; leaving it out would shift later
 * texts into the wrong fields.
 */
#include "common/messages/numbered/inquiredmessage.h"

InquiredMessage::InquiredMessage() : mSizeValue(0)
{
    getHeader().setType(TYPE);
}

InquiredMessage::~InquiredMessage() = default;

void InquiredMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mServerName);
    putText(mObjectDescription);
    putText(mFileName);
    putText(mFourthText);
    putText(mFifthText);
    putDouble(mSizeValue);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void InquiredMessage::read()
{
    QEL_Message::read();
    mServerName = getText();
    mObjectDescription = getText();
    mFileName = getText();
    mFourthText = getText();
    mFifthText = getText();
    mSizeValue = getDouble();
    step();
    step();
}
