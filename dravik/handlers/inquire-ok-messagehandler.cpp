/*
 * Handles the reply to one server's inquiry and drives the loop over the servers: each reply takes
 * the next server from the run and sends it an inquiry, until none is left or sending fails. The
 * class also serves as base for the error reply, told apart by the key given to the constructor.
 */
#include "dravik/handlers/inquire-ok-messagehandler.h"

#include "common/messages/numbered/inquire-ok-message.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"

Inquire_OK_MessageHandler::Inquire_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Inquire_OK_MessageHandler(NUMBER, pcRun)
{}

Inquire_OK_MessageHandler::Inquire_OK_MessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(key),
      mpcRun(pcRun)
{}

Inquire_OK_MessageHandler::~Inquire_OK_MessageHandler() = default;

int32_t Inquire_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    // An error reply reads as its own class; only the number differs here.
    if (getKey() == NUMBER) {
        Inquire_OK_Message reply;
        block.readNested(reply);
    }
    Para& planner = run().planner();
    const int32_t function = planner.get_bi_function();
    // Only a good reply to a plain inquiry sets 0; for RESTORE or an error reply the planner's
    // return code is left alone.
    if (getKey() == NUMBER && (function == QEL_Para::INQUIRE || function == QEL_Para::INQUIRE_DETAIL)) {
        planner.setRc(0);
    }
    const Brevikserver* pServer = run().takeNextServer(false);
    if (pServer == nullptr) {
        // A restore that runs out of servers raises an exception instead of ending quietly.
        if (function == QEL_Para::RESTORE) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        run().endOperation();
        return 0;
    }
    if (!run().sendInquire(pServer, false)) {
        run().endOperation();
    }
    return 0;
}
