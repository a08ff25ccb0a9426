/*
 * Sets the inquire type in the header when the message is built.
 */
#include "common/messages/inquiremessage.h"

InquireMessage::InquireMessage()
{
    getHeader().setType(TYPE);
}

InquireMessage::~InquireMessage() = default;
