/*
 * Turns each verdict of the restore supervisor into a result line or log entry and a new file
 * state in the planner; a failure also sets the return code and counts against the error limit.
 * The planner is held only weakly between calls, so each callback that needs it first gets a
 * counted pointer from lockPlanner. The error count lasts as long as the handler, so the answer of
 * handleObjectFailed depends on the failures before it.
 */
#include "dravik/handlers/qel-trevlerestoreoperationshandler.h"

#include "common/profiles/qel-resultlines.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

QEL_TrevleRestoreOperationsHandler::QEL_TrevleRestoreOperationsHandler(const QEL_CountedPointer<Para>& pcPlanner,
                                                                       int32_t errorLimit)
    : mPlanner(pcPlanner->getWeakReference()),
      mExitOnErrorCounter(errorLimit)
{}

QEL_TrevleRestoreOperationsHandler::~QEL_TrevleRestoreOperationsHandler() = default;

QEL_CountedPointer<Para> QEL_TrevleRestoreOperationsHandler::lockPlanner() const
{
    QEL_CountedPointer<QEL_Para> pcPlanner(mPlanner);
    // A planner that has gone and an object that is not a Para both give null here, so both end in
    // the same exception.
    auto* pPara = dynamic_cast<Para*>(pcPlanner.get());
    if (pPara == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // pcPlanner still holds the object while the second counted pointer is made from the raw one,
    // so the planner cannot go in between.
    return QEL_CountedPointer<Para>(pPara);
}

bool QEL_TrevleRestoreOperationsHandler::handleObjectRestored(const QEL_DataKey& dataKey,
                                                              QEL_RestoreSupervisor& /*supervisor*/)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_TrevleRestoreOperationsHandler::handleObjectRestored");
    const QEL_CountedPointer<Para> pcPlanner = lockPlanner();
    const bool hana = pcPlanner->getParameters().database_type == QEL_Para::DB_HANA;
    QEL_ResultLines::write(
        QEL_ResultLines::restored(dataKey.getBackupId().toAscii(), dataKey.getFileName().toAscii(), hana),
        QEL_ResultLines::Entry::INFO);
    pcPlanner->changeFileinfoStateFromTo(dataKey, Fileinfo::RESTORING, Fileinfo::RESTORED);
    return true;
}

bool QEL_TrevleRestoreOperationsHandler::handleObjectFailed(const QEL_DataKey& dataKey,
                                                            QEL_RestoreSupervisor& /*supervisor*/, int32_t reason)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_TrevleRestoreOperationsHandler::handleObjectFailed");
    const QEL_CountedPointer<Para> pcPlanner = lockPlanner();
    // Set before the reason is looked at: a file that was not found affects the code, and the
    // limit below, just as a read error does.
    pcPlanner->setRc(2);
    const QEL_CString name = dataKey.getFileName().toAscii();
    if (reason == 0) {
        QEL_ResultLines::write(QEL_ResultLines::notFoundWithBlankLine(name), QEL_ResultLines::Entry::LOG);
    } else {
        if (reason == 2) {
            QEL_DefaultLog::error(QEL_MsgString(1230, "VQM1230E", name.data()));
        } else {
            QEL_DefaultLog::error(QEL_MsgString(1231, "VQM1231E", name.data()));
        }
        QEL_ResultLines::write(QEL_ResultLines::error(name), QEL_ResultLines::Entry::LOG);
    }
    // A file can fail while it is being restored or while it still waits, so both states are moved
    // to FAILED.
    pcPlanner->changeFileinfoStateFromTo(dataKey, Fileinfo::RESTORING, Fileinfo::FAILED);
    pcPlanner->changeFileinfoStateFromTo(dataKey, Fileinfo::TO_RESTORE, Fileinfo::FAILED);
    // With a limit of 2, the first failure leaves 1 and the restore goes on; the second leaves 0
    // and returns false. A limit of 0 stops at the first failure, and the counter stays at 0, so
    // later failures return false too.
    if (mExitOnErrorCounter != -1) {
        if (mExitOnErrorCounter > 0) {
            QEL_TRACE(DRAVIK_MIN, "mExitOnErrorCounter=" << mExitOnErrorCounter);
            --mExitOnErrorCounter;
        }
        if (mExitOnErrorCounter == 0) {
            QEL_TRACE(DRAVIK_MIN, "exit due to too many errors");
            return false;
        }
    }
    return true;
}

void QEL_TrevleRestoreOperationsHandler::handleObjectRetried(const QEL_DataKey& dataKey, int32_t retryCount,
                                                             QEL_RestoreSupervisor& /*supervisor*/)
{
    QEL_DefaultLog::warning(QEL_MsgString(1208, "VQM1208W", dataKey.getFileName().toAscii().data(), retryCount + 1));
    // The file waits again: a SAP HANA restore asks for the files waiting,
    // and one left "being restored" would never be asked for again.
    lockPlanner()->changeFileinfoStateFromTo(dataKey, Fileinfo::RESTORING, Fileinfo::TO_RESTORE);
}

void QEL_TrevleRestoreOperationsHandler::handleDataSourceAbandoned(QEL_DataSource* /*pSource*/,
                                                                   QEL_RestoreSupervisor& /*supervisor*/)
{}
