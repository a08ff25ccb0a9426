#include "dravik/handlers/qel-trevlerestoreresponsehandler.h"

#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "library/thread/qel-defaulttrace.h"

QEL_TrevleRestoreResponseHandler::QEL_TrevleRestoreResponseHandler(
    const std::shared_ptr<QEL_TrevleRun>& pcRun, const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection),
      mpcRun(pcRun)
{}

QEL_TrevleRestoreResponseHandler::~QEL_TrevleRestoreResponseHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_TrevleRestoreResponseHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_RestoreResponseMessage& response = QEL_castTo<QEL_RestoreResponseMessage>(*message, __FILE__, __LINE__);
    lockConnection();
    QEL_TrevleRun& run = *mpcRun;
    // The file's result line and the session's next restore message (or the
    // stop) leave in one write. The files' modes follow that write: the
    // session waits for its next request, not for them. Only the last
    // answer's modes go before it, as the client ends with the stop.
    bool modesAfterTheWrite = false;
    run.withSendsHeld([&] {
        Para& planner = run.planner();
        // After the stop the planner only counts the answer; the last answer
        // of a restore makes it compute the code and send the stop.
        const bool answered = !planner.isStopSent();
        const bool proceed = planner.handleRestore(response, false);
        QEL_TRACE(DRAVIK_MIN, "continueRestore=" << proceed);
        if (proceed) {
            run.continueRestore(response.getSessionIndex());
        }
        if (answered && planner.isStopSent()) {
            planner.applyRestoredModes(response);
        } else {
            modesAfterTheWrite = answered;
        }
        run.guardAgainstHang(__FILE__, __LINE__);
        return 0;
    });
    if (modesAfterTheWrite) {
        run.planner().applyRestoredModes(response);
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}
