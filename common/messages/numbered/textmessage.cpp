/*
 * Opens the section and writes one text but closes nothing, so that subclasses can append their
 * items.
 */
#include "common/messages/numbered/textmessage.h"

TextMessage::TextMessage()
{
    getHeader().setType(TYPE);
}

TextMessage::~TextMessage() = default;

void TextMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mMessageText);
}

void TextMessage::read()
{
    QEL_Message::read();
    mMessageText = getText();
}
