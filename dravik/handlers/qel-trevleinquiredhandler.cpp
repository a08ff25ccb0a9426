#include "dravik/handlers/qel-trevleinquiredhandler.h"

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-stubkey.h"
#include "dravik/handlers/qel-rmanincrementalrestoreresponsehandler.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

QEL_TrevleInquiredHandler::QEL_TrevleInquiredHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun) : mpcRun(pcRun) {}

QEL_TrevleInquiredHandler::~QEL_TrevleInquiredHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_TrevleInquiredHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_TrevleInquiredHandler::handleMessage(...)");
    QEL_TrevleRun& run = *mpcRun;
    run.lockConnection();
    const QEL_InquiredMessage& inquired = QEL_castTo<QEL_InquiredMessage>(*message, __FILE__, __LINE__);
    Para& planner = run.planner();
    planner.addInquiredLocations(inquired);
    if (planner.get_bi_function() != QEL_Para::RESTORE) {
        const QEL_CString function = QEL_System::toString(planner.get_bi_function());
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", "qel-trevleinquiredhandler", int32_t(__LINE__), function.data()));
    }
    QEL_TRACE(DRAVIK_MIN, "this inquire was for restore");
    const QEL_List<QEL_StubKey> stubs = inquired.getStubKeys();
    if (stubs.size() > 0) {
        // The supervisor takes no part: RMAN restores the files.
        QEL_RMANIncrementalRestoreResponseHandler::startRestore(mpcRun, stubs);
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    // The planner frees its servers, builds its restore list and hands the
    // inquiry to the supervisor. The file information of a restore is that
    // list: the client numbers, sizes and counts the restored files by it.
    const bool proceed = planner.addInquiredData(inquired);
    planner.sendFileInformation(planner.getClient());
    planner.send_perf_stat();
    // SAP HANA restores file by file in the planner's order; the others
    // offer sessions to the servers.
    const bool sent = proceed && run.continueRestore(-1);
    QEL_TRACE(DRAVIK_MIN, "continueRestore=" << sent);
    if (!sent) {
        run.endOperation();
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    run.guardAgainstHang(__FILE__, __LINE__);
    return QEL_OnlyPointer<QEL_Serializable>();
}
