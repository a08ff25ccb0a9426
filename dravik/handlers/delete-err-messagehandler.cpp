/*
 * Reads the failure reply and leaves the rest to the base class handler, which recognises the
 * failure by this object's key, 219 instead of 217, and therefore does not read a reply itself.
 */
#include "dravik/handlers/delete-err-messagehandler.h"

#include "common/messages/numbered/delete-err-message.h"

Delete_Err_MessageHandler::Delete_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Delete_OK_MessageHandler(NUMBER, pcRun)
{}

Delete_Err_MessageHandler::~Delete_Err_MessageHandler() = default;

int32_t Delete_Err_MessageHandler::handle(QEL_MessageBlock& block)
{
    Delete_Err_Message reply;
    block.readNested(reply);
    return Delete_OK_MessageHandler::handle(block);
}
