/*
 * Appends three texts to the inherited one and closes the section that TextMessage::write leaves
 * open; that call has to come first, since it opens the section.
 */
#include "common/messages/numbered/passwordmessage.h"

PasswordMessage::PasswordMessage()
{
    getHeader().setType(TYPE);
}

PasswordMessage::~PasswordMessage() = default;

void PasswordMessage::write()
{
    TextMessage::write();
    putText(mServerName);
    putText(mNodeName);
    putText(mSessionOptions);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void PasswordMessage::read()
{
    TextMessage::read();
    mServerName = getText();
    mNodeName = getText();
    mSessionOptions = getText();
    step();
    step();
}
