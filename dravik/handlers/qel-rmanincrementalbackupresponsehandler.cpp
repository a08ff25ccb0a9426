/*
 * Ends a run with the return code in the answer to its RMAN incremental backup, handing that code
 * to the shared endRun.
 */
#include "dravik/handlers/qel-rmanincrementalbackupresponsehandler.h"

#include "common/messages/qel-rmanincrementalbackupmessage.h"

QEL_RMANIncrementalBackupResponseHandler::QEL_RMANIncrementalBackupResponseHandler(
    const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_RMANIncrementalResponseHandler(pcRun)
{}

QEL_RMANIncrementalBackupResponseHandler::~QEL_RMANIncrementalBackupResponseHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_RMANIncrementalBackupResponseHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    // This conversion stays ahead of endRun, since endRun changes the planner and sends the stop.
    const QEL_RMANIncrementalBackupMessage::Response& response =
        QEL_RMANIncrementalBackupMessage::Response::asRMANIncrementalBackupMessageResponse(*message);
    endRun(response.getReturnCode());
    return QEL_OnlyPointer<QEL_Serializable>();
}
