/*
 * Handles one server's successful password change and carries the chain on: the reply's server and
 * new password go to the planner, then the next server gets its request. The chain ends when
 * takeNextServer() gives null, and each further reply comes back through this handler.
 */
#include "dravik/handlers/password-ok-messagehandler.h"

#include "common/messages/numbered/password-ok-message.h"

Password_OK_MessageHandler::Password_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun)
{}

Password_OK_MessageHandler::~Password_OK_MessageHandler() = default;

int32_t Password_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    Password_OK_Message reply;
    block.readNested(reply);
    Para& planner = run().planner();
    planner.setRc(0);
    // The server-entry file is written when the run stops.
    planner.setServerPassword(reply.getBrevikserver(), reply.getNewPassword());
    const Brevikserver* pNext = run().takeNextServer(false);
    if (pNext == nullptr) {
        run().endOperation();
    } else {
        run().sendPassword(pNext, false);
    }
    return 0;
}
