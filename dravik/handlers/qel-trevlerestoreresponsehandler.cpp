#include "dravik/handlers/qel-trevlerestoreresponsehandler.h"

#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/thread/qel-defaulttrace.h"

QEL_TrevleRestoreResponseHandler::QEL_TrevleRestoreResponseHandler(
    const std::shared_ptr<QEL_TrevleRun>& pcRun, const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection), mpcRun(pcRun)
{
}

QEL_TrevleRestoreResponseHandler::~QEL_TrevleRestoreResponseHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_TrevleRestoreResponseHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_RestoreResponseMessage& response =
        QEL_castTo<QEL_RestoreResponseMessage>(*message, __FILE__, __LINE__);
    lockConnection();
    QEL_TrevleRun& run = *mpcRun;
    Para& planner = run.planner();
    run.restoreAnswered();
    QEL_RestoreSupervisor* pSupervisor = run.getSupervisor();
    if (planner.isStopSent() || pSupervisor == nullptr) {
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    const bool proceed = pSupervisor->handleRestoreResponse(response);
    if (pSupervisor->isFinished()) {
        run.endOperation();
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    QEL_TRACE(DRAVIK_MIN, "continueRestore=" << proceed);
    if (proceed) {
        QEL_OnlyPointer<QEL_RestoreMessage> next = pSupervisor->getRestoreMessageForSession(response.getSessionIndex());
        QEL_TRACE(DRAVIK_MIN, "poRestoreMessage.isValid()=" << (next.get() != nullptr));
        if (next.get() != nullptr) {
            run.sendRestore(*next);
        } else {
            // The session has ended: its server may take a new one.
            planner.releaseSessionForServer(pSupervisor->getServerInfo(response.getSessionIndex()));
        }
        run.serverPasses();
    }
    run.guardAgainstHang(__FILE__, __LINE__);
    return QEL_OnlyPointer<QEL_Serializable>();
}
