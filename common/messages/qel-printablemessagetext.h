#pragma once

#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"

// The text of a numbered message as it may go into a trace or log line: the
// node password of BackupMessage, InquireMessage and DeleteMessage and the
// new password of Password_OK_Message show as "***". The block may be such
// a message object, or a received block that holds one; a block that cannot
// be read as the message its type names (or as a message at all) is not
// shown. A message object built for sending that has no text yet is written
// first.
QEL_WString QEL_printableMessageText(QEL_MessageBlock& block);
