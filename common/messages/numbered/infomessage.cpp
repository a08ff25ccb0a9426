/*
 * Carries two texts that read tells apart only by their order, so write and read have to change
 * together.
 */
#include "common/messages/numbered/infomessage.h"

InfoMessage::InfoMessage()
{
    getHeader().setType(TYPE);
}

InfoMessage::~InfoMessage() = default;

void InfoMessage::write()
{
    openSection();
    QEL_Message::write();
    putText(mInfoText);
    putText(mSecondText);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void InfoMessage::read()
{
    QEL_Message::read();
    mInfoText = getText();
    mSecondText = getText();
    step();
    step();
}
