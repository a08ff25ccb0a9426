#include "dravik/handlers/qel-trevleinquiredhandler.h"

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-stubkey.h"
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
    const QEL_List<QEL_DataKey> keys = inquired.getDataKeys();
    for (int32_t k = 0; k < keys.size(); ++k) {
        const QEL_DataKey& key = keys.get(k);
        const QEL_List<QEL_MuxKey> locations = inquired.getLocations(key);
        for (int32_t l = 0; l < locations.size(); ++l) {
            const QEL_MuxKey& location = locations.get(l);
            auto pRecord = std::make_unique<Fileinfo>(key.getFileName().toAscii());
            // The key text names the backup: without its id the restore list
            // finds no stored copy of the requested backup.
            pRecord->setMuxKey(location.getFullBackupDescription());
            pRecord->backupId = location.getBid();
            pRecord->size = static_cast<int64_t>(inquired.getFileSize(key));
            if (location.hasRestoreInfo()) {
                pRecord->restoreInfo.reset(location.peekRestoreInfo().clone());
            }
            planner.addInquireinfo(pRecord);
        }
    }
    if (planner.Parameter.bi_function != QEL_Para::RESTORE) {
        const QEL_CString function = QEL_System::toString(planner.Parameter.bi_function);
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", "qel-trevleinquiredhandler", int32_t(__LINE__), function.data()));
    }
    QEL_TRACE(DRAVIK_MIN, "this inquire was for restore");
    const QEL_List<QEL_StubKey> stubs = inquired.getStubKeys();
    if (stubs.size() > 0) {
        QEL_TRACE(DRAVIK_MIN, "performing incremental restore");
        const QEL_WString first = stubs.get(0).getObjectKey().subString(0, 16);
        for (int32_t s = 1; s < stubs.size(); ++s) {
            if (!(stubs.get(s).getObjectKey().subString(0, 16) == first)) {
                throw QEL_Exception(QEL_MsgString(7555, "CAN_NOT_RESTORE_MULTIPLE_INCR"));
            }
        }
        if (planner.isRedirectedRestore()) {
            throw QEL_Exception(QEL_MsgString(7556, "NO_REDIRECTED_RMAN_RESTORE"));
        }
        // The RMAN incremental restore itself is not run by this daemon yet.
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), "operation not available"));
    }
    QEL_RestoreSupervisor& supervisor = *run.getSupervisor();
    const bool proceed = supervisor.addInquiredData(inquired);
    // The file information of a restore is the planner's restore list: the
    // client numbers, sizes and counts the restored files by it.
    planner.genrestorelist();
    planner.sendFileInformation(planner.getClient());
    planner.send_perf_stat();
    bool sent = false;
    if (proceed) {
        if (planner.Parameter.database_type == QEL_Para::DB_HANA) {
            // The file-by-file order of a HANA restore is the planner's.
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__),
                                                          int32_t(__LINE__), "operation not available"));
        }
        sent = run.serverPasses();
    }
    QEL_TRACE(DRAVIK_MIN, "continueRestore=" << sent);
    if (!sent) {
        run.endOperation();
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    run.guardAgainstHang(__FILE__, __LINE__);
    return QEL_OnlyPointer<QEL_Serializable>();
}
