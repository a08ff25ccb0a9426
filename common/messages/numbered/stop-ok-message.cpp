/*
 * Has no items of its own, yet still opens the section and closes it, and read still steps over
 * both closings.
 */
#include "common/messages/numbered/stop-ok-message.h"

Stop_OK_Message::Stop_OK_Message()
{
    getHeader().setType(TYPE);
}

Stop_OK_Message::~Stop_OK_Message() = default;

void Stop_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Stop_OK_Message::read()
{
    QEL_Message::read();
    step();
    step();
}
