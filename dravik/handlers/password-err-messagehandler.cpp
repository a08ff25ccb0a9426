/*
 * Reads the failure reply, sets the planner's return code and ends the operation. The code is set
 * first, so that it stands when endOperation() runs.
 */
#include "dravik/handlers/password-err-messagehandler.h"

#include "common/messages/numbered/password-err-message.h"

Password_Err_MessageHandler::Password_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun)
{}

Password_Err_MessageHandler::~Password_Err_MessageHandler() = default;

int32_t Password_Err_MessageHandler::handle(QEL_MessageBlock& block)
{
    Password_Err_Message reply;
    block.readNested(reply);
    run().planner().setRc(2);
    run().endOperation();
    return 0;
}
