/*
 * Handles the error replies of backup, restore and inquire sessions. The handler's key selects the
 * reply type to read from the block, the reply yields a handle, and the handle finds the
 * association to tell. If none is found, the connection is logged against and closed.
 */
#include "dravik/processadmin/qel-sessionerrorhandler.h"

#include <string>

#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/inquire-err-message.h"
#include "common/messages/numbered/restore-err-message.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-remotelogwriter.h"

// Made with key 0 and no connection, so handle raises VQM9203E before it looks at the key.
QEL_SessionErrorHandler::QEL_SessionErrorHandler() : QEL_MessageHandler(0) {}

QEL_SessionErrorHandler::QEL_SessionErrorHandler(int32_t number,
                                                 const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_MessageHandler(number),
      mpcConnection(pcConnection)
{}

QEL_SessionErrorHandler::~QEL_SessionErrorHandler() = default;

int32_t QEL_SessionErrorHandler::handle(QEL_MessageBlock& block)
{
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    int32_t handle = 0;
    // The block is read as the type the handler was registered for. Only the handle is taken from
    // the reply, and it has to be read before the association can be found.
    switch (getKey()) {
    case Backup_Err_Message::TYPE: {
        Backup_Err_Message reply;
        block.readNested(reply);
        handle = reply.getIdx();
        break;
    }
    case Restore_Err_Message::TYPE: {
        Restore_Err_Message reply;
        block.readNested(reply);
        handle = reply.getIdx();
        break;
    }
    case Inquire_Err_Message::TYPE: {
        Inquire_Err_Message reply;
        block.readNested(reply);
        handle = reply.getIdx();
        break;
    }
    default: {
        const std::string note = "msgType = " + std::to_string(getKey());
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), note.c_str()));
    }
    }
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        QEL_VornProcessServiceAssociation::from(pcConnection->getAssociation(uint32_t(handle)));
    if (pcAssociation) {
        // The association gets the handle as well, to tell which of its requests failed.
        pcAssociation->sessionError(uint32_t(handle));
        return 0;
    }
    // The log line goes out before the close. A QEL_Exception from it is swallowed here so that
    // close is still reached.
    try {
        pcConnection->getRemoteLogWriter()->error(QEL_MsgString(1022, "VQM1022E", "Dravik"));
    } catch (const QEL_Exception&) {
        // The connection ends all the same.
    }
    pcConnection->close();
    // An unknown handle also returns 0; the closed connection is its only consequence for the
    // caller.
    return 0;
}
