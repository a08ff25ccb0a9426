/*
 * Logs a client's error and ends its connection. The connection is held strongly for the whole
 * call, and close stands after the try block, so a message that cannot be read or a log that
 * raises QEL_Exception still ends in close.
 */
#include "dravik/processadmin/qel-errorhandler.h"

#include "common/messages/numbered/errormessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-remotelogwriter.h"
#include "library/thread/qel-logwriter.h"

// Has no connection, so handle returns 0 at once.
QEL_ErrorHandler::QEL_ErrorHandler() : QEL_MessageHandler(0) {}

QEL_ErrorHandler::QEL_ErrorHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_MessageHandler(NUMBER),
      mpcConnection(pcConnection)
{}

QEL_ErrorHandler::~QEL_ErrorHandler() = default;

int32_t QEL_ErrorHandler::handle(QEL_MessageBlock& block)
{
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        return 0;
    }
    try {
        ErrorMessage message;
        // Read before either log is written: an unreadable message leaves no entry in them.
        block.readNested(message);
        pcConnection->getRemoteLogWriter()->error(QEL_MsgString(1021, "VQM1021E", "Dravik"));
        std::shared_ptr<QEL_LogWriter> pcLocal = pcConnection->getLogWriter();
        if (pcLocal) {
            pcLocal->log(QEL_MsgString(255, message.getErrorString(), nullptr));
        }
    } catch (const QEL_Exception&) {
        // The connection ends all the same.
    }
    pcConnection->close();
    return 0;
}
