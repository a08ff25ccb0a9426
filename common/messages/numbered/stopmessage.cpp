/*
 * Tells its meaning by type number 111 alone; the empty body is still opened, closed and stepped
 * through.
 */
#include "common/messages/numbered/stopmessage.h"

StopMessage::StopMessage()
{
    getHeader().setType(TYPE);
}

StopMessage::~StopMessage() = default;

void StopMessage::write()
{
    openSection();
    QEL_Message::write();
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void StopMessage::read()
{
    QEL_Message::read();
    step();
    step();
}
