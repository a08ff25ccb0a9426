/*
 * Passes its type number 217 to the shared OK reply base.
 */
#include "common/messages/numbered/delete-ok-message.h"

Delete_OK_Message::Delete_OK_Message() : OK_Reply_Message(TYPE) {}

Delete_OK_Message::~Delete_OK_Message() = default;
