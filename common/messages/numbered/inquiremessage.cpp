/*
 * Builds on the BackupMessage constructor, then puts type 107 in the header.
 */
#include "common/messages/numbered/inquiremessage.h"

InquireMessage::InquireMessage()
{
    getHeader().setType(TYPE);
}

InquireMessage::~InquireMessage() = default;
