/*
 * Passes its type number 219 to the shared error reply base.
 */
#include "common/messages/numbered/delete-err-message.h"

Delete_Err_Message::Delete_Err_Message() : Error_Reply_Message(TYPE) {}

Delete_Err_Message::~Delete_Err_Message() = default;
