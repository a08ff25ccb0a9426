#include "dravik/handlers/qel-rmanincrementalresponsehandler.h"

#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/profiles/qel-vqmfile.h"
#include "library/thread/qel-defaulttrace.h"

QEL_RMANIncrementalResponseHandler::QEL_RMANIncrementalResponseHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : mpcRun(pcRun)
{}

QEL_RMANIncrementalResponseHandler::~QEL_RMANIncrementalResponseHandler() = default;

QEL_CString QEL_RMANIncrementalResponseHandler::storedCatalogPassword(Para& planner)
{
    // The entry is named after the catalogue's connect-string keyword.
    return QEL_VqmFile::loadVqmfile(planner.getVqmFilePath().toAscii())
        ->getPassword(QEL_WString(u"INCREMENTAL_CATALOG_CONNECT_STRING"));
}

void QEL_RMANIncrementalResponseHandler::endRun(int32_t returnCode)
{
    QEL_TRACE(DRAVIK_MIN, "got RMAN rc=" << returnCode);
    Para& planner = mpcRun->planner();
    planner.setRc(returnCode);
    planner.setReport(0);
    // Through the run's client, which raises VQM9203E once the connection
    // is gone.
    planner.send_stop_msg(returnCode);
}
