/*
 * Hands type 237 to the base class, which does the writing and reading.
 */
#include "common/messages/numbered/password-err-message.h"

Password_Err_Message::Password_Err_Message() : Error_Reply_Message(TYPE) {}

Password_Err_Message::~Password_Err_Message() = default;
