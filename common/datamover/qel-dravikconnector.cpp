/*
 * Writes the reason for a failed daemon connection to the log and then ends the use of that
 * connection. Each handler reports inside a guard that swallows exceptions and takes its closing
 * step outside it, so a failing log cannot prevent the closing.
 */
#include "common/datamover/qel-dravikconnector.h"

#include <memory>

#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"

namespace {

const char* const kDaemonName = "Dravik";

// A failure while reporting must not keep the connector from going on.
template <class Step>
void guarded(Step step)
{
    // Catches everything, including a failure to obtain the log writer; the remaining lines of
    // that step are then skipped.
    try {
        step();
    } catch (...) {
        QEL_TRACE(COMM_MAX, "exception ignored");
    }
}

}  // namespace

QEL_DravikConnector::QEL_DravikConnector(const QEL_CountedPointer<QEL_Portal>& pcPortal)
    : QEL_PortalCommunicator(pcPortal)
{}

QEL_DravikConnector::~QEL_DravikConnector() = default;

void QEL_DravikConnector::handleConnectionFailure(const QEL_Exception& exception)
{
    QEL_TRACE(COMM_MAX, "QEL_DravikConnector::handleConnectionFailure");
    guarded([&] {
        const std::shared_ptr<QEL_LogWriter> writer = getLogWriter();
        // The general message comes first, the cause from the exception second.
        writer->error(QEL_MsgString(2024, "VQM2024E", kDaemonName));
        writer->error(exception.getMessage());
    });
    // Outside the guard, so whatever the base raises reaches the caller.
    QEL_PortalCommunicator::handleConnectionFailure(exception);
}

void QEL_DravikConnector::handleError(const QEL_Exception& exception, bool inHandler)
{
    QEL_TRACE(COMM_MAX, "QEL_DravikConnector::handleReceiveError " << exception.getMessage().toAscii().data()
                                                                   << " flag=" << inHandler);
    guarded([&] { getLogWriter()->error(QEL_MsgString(2026, "VQM2026E", exception.getMessage().data())); });
    // Reached even when nothing could be logged.
    shutdown();
}

void QEL_DravikConnector::onResponseFailure()
{
    QEL_TRACE(COMM_MAX, "QEL_DravikConnector::handleSendFailure");
    guarded([&] {
        const std::shared_ptr<QEL_LogWriter> writer = getLogWriter();
        writer->error(QEL_MsgString(2025, "VQM2025E", kDaemonName));
        writer->logCallStack();
    });
    shutdown();
}
