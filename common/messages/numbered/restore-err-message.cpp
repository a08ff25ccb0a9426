/*
 * Adds one text to the common error reply through the trailing hooks, behind the error text.
 */
#include "common/messages/numbered/restore-err-message.h"

Restore_Err_Message::Restore_Err_Message() : Error_Reply_Message(TYPE) {}

Restore_Err_Message::~Restore_Err_Message() = default;

void Restore_Err_Message::putTrailing()
{
    putText(mSecondText);
}

void Restore_Err_Message::getTrailing()
{
    mSecondText = getText();
}
