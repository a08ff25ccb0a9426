/*
 * Passes its type number 205 to the shared OK reply base.
 */
#include "common/messages/numbered/backup-ok-message.h"

Backup_OK_Message::Backup_OK_Message() : OK_Reply_Message(TYPE) {}

Backup_OK_Message::~Backup_OK_Message() = default;
