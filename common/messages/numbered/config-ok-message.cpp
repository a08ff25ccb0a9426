/*
 * Carries no fields: write puts two end marks after the base part, and read steps over the same
 * two.
 */
#include "common/messages/numbered/config-ok-message.h"

Config_OK_Message::Config_OK_Message()
{
    getHeader().setType(TYPE);
}

Config_OK_Message::~Config_OK_Message() = default;

void Config_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Config_OK_Message::read()
{
    QEL_Message::read();
    step();
    step();
}
