/*
 * Reads the error reply itself, then leaves the move to the next server to the base class, whose
 * key check skips a second read and setRc(0).
 */
#include "dravik/handlers/inquire-err-messagehandler.h"

#include "common/messages/numbered/inquire-err-message.h"

Inquire_Err_MessageHandler::Inquire_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Inquire_OK_MessageHandler(NUMBER, pcRun)
{}

Inquire_Err_MessageHandler::~Inquire_Err_MessageHandler() = default;

int32_t Inquire_Err_MessageHandler::handle(QEL_MessageBlock& block)
{
    Inquire_Err_Message reply;
    block.readNested(reply);
    return Inquire_OK_MessageHandler::handle(block);
}
