/*
 * Passes type 209 to the base class, which writes and reads the index.
 */
#include "common/messages/numbered/restore-ok-message.h"

Restore_OK_Message::Restore_OK_Message() : OK_Reply_Message(TYPE) {}

Restore_OK_Message::~Restore_OK_Message() = default;
