/*
 * Adds one text to the error reply; putTrailing and getTrailing must stay in step.
 */
#include "common/messages/numbered/backup-err-message.h"

Backup_Err_Message::Backup_Err_Message() : Error_Reply_Message(TYPE) {}

Backup_Err_Message::~Backup_Err_Message() = default;

void Backup_Err_Message::putTrailing()
{
    putText(mSecondText);
}

void Backup_Err_Message::getTrailing()
{
    mSecondText = getText();
}
