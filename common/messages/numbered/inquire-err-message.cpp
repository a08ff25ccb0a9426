/*
 * Supplies type number 215; the inherited write and read do the rest.
 */
#include "common/messages/numbered/inquire-err-message.h"

Inquire_Err_Message::Inquire_Err_Message() : Error_Reply_Message(TYPE) {}

Inquire_Err_Message::~Inquire_Err_Message() = default;
