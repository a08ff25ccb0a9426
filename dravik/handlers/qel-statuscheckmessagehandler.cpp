/*
 * Answers a status check with log lines instead of a reply object. handleMessage first routes the
 * calling thread's log to the asking connection, then writes the version, the host and the
 * progress of the running planners through the default log. The routing helper is static and takes
 * its connection and log writer as arguments, so it needs no handler object.
 */
#include "dravik/handlers/qel-statuscheckmessagehandler.h"

#include <cstdint>

#include "common/messages/qel-statuscheckmessage.h"
#include "dravik/handlers/qel-dravikversion.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-remotelogwriter.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// A report line: a text without message identifier.
void line(const QEL_WString& text)
{
    QEL_DefaultLog::info(QEL_MsgString(-1, text, nullptr));
}

// Functions other than backup and restore, an inquiry for instance, are reported as "other
// operation".
const char16_t* operationWord(int32_t function)
{
    switch (function) {
    case QEL_Para::BACKUP:
        return u"backup";
    case QEL_Para::RESTORE:
        return u"restore";
    default:
        return u"other operation";
    }
}

}  // namespace

QEL_StatusCheckMessageHandler::QEL_StatusCheckMessageHandler(
    const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
    const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
    : mpcConnection(pcConnection),
      mpcLogWriter(pcLogWriter)
{}

QEL_StatusCheckMessageHandler::~QEL_StatusCheckMessageHandler() = default;

void QEL_StatusCheckMessageHandler::routeThreadLogTo(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                                     const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
{
    // The check sits here so that callers can pass the result of a weak lock directly; a
    // connection that has gone raises before the thread's writer is changed.
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Without a log writer the routing is skipped and the thread keeps its present log target.
    if (pcLogWriter) {
        pcLogWriter->setThreadWriter(pcConnection->getRemoteLogWriter());
    }
}

QEL_OnlyPointer<QEL_Serializable> QEL_StatusCheckMessageHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> /*message*/)
{
    // Has to come before the first report line, since lines logged earlier would not be routed to
    // this client.
    routeThreadLogTo(mpcConnection.lock(), mpcLogWriter);
    line(u"\n*** status check ***\n");
    line(QEL_WString(u"  dravik ") + QEL_WString(QEL_DravikVersion::kVersionText) + u" build " +
         QEL_WString(QEL_DravikVersion::kBuild) + u"\n");
    line(QEL_WString(u"  running at host '") + QEL_WString(QEL_System::getHostName()) + u"'\n");
    bool any = false;
    // The flag is captured by reference and read after the walk, so a single planner is enough to
    // suppress the idle line below.
    QEL_Para::forEachRunningPlanner([&any](QEL_Para& planner) {
        const QEL_Para::Identity identity = planner.getIdentity();
        const auto done = static_cast<int64_t>(planner.getBytesFinished());
        const auto total = static_cast<int64_t>(planner.getTotalSize());
        line(QEL_WString(u"  ") + operationWord(identity.function) + u" for SID '" + identity.sid + u"' in progress: " +
             QEL_System::formatBytes(done) + u" of " + QEL_System::formatBytes(total) + u" completed\n");
        any = true;
    });
    if (!any) {
        line(u"  currently no operations are in progress\n");
    }
    line(u"\n*** check complete ***\n\n");
    return QEL_OnlyPointer<QEL_Serializable>();
}
