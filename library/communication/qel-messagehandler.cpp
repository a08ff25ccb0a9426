/*
 * Gives handlers their key and portal pointer, with a base handle that ignores the block.
 */
#include "library/communication/qel-messagehandler.h"

QEL_MessageHandler::QEL_MessageHandler(int32_t key) : mKey(key), mpPortal(nullptr) {}

QEL_MessageHandler::~QEL_MessageHandler() = default;

int32_t QEL_MessageHandler::handle(QEL_MessageBlock& /*block*/)
{
    return 0;
}
