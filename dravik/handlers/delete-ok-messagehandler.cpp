/*
 * Walks a deletion through the servers one answer at a time: each answer sets the return code,
 * takes the next server and sends it the next request, until no server is left or sendDelete
 * reports false. The error handler derives from this class and shares the same handle, told apart
 * by its key.
 */
#include "dravik/handlers/delete-ok-messagehandler.h"

#include "common/messages/numbered/delete-ok-message.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"

Delete_OK_MessageHandler::Delete_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : Delete_OK_MessageHandler(NUMBER, pcRun)
{}

Delete_OK_MessageHandler::Delete_OK_MessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(key),
      mpcRun(pcRun)
{}

Delete_OK_MessageHandler::~Delete_OK_MessageHandler() = default;

int32_t Delete_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    // NUMBER is this class's 217 even when called from the derived handler, whose key 219 makes
    // this true. The derived class has already read its reply from the block by then.
    const bool failed = getKey() != NUMBER;
    if (!failed) {
        Delete_OK_Message reply;
        block.readNested(reply);
    }
    Para& planner = run().planner();
    planner.setRc(failed ? 2 : 0);
    // After a success any configured server counts; after a failure only a
    // usable one.
    const Brevikserver* pServer = run().takeNextServer(!failed);
    if (pServer == nullptr) {
        run().endOperation();
        return 0;
    }
    if (planner.get_bi_function() != QEL_Para::DELETE) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    if (!run().sendDelete(pServer, false)) {
        run().endOperation();
    }
    return 0;
}
