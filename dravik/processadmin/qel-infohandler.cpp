/*
 * Delivers information messages to an association that is looked up by name for each message, so
 * the association may appear or vanish between two of them. An absent connection or association is
 * no error: handle returns 0 in every case it catches or skips.
 */
#include "dravik/processadmin/qel-infohandler.h"

#include "common/messages/numbered/infomessage.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-messageblock.h"

QEL_InfoHandler::QEL_InfoHandler() : QEL_MessageHandler(0) {}

QEL_InfoHandler::QEL_InfoHandler(const QEL_WString& name, const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_MessageHandler(NUMBER),
      mName(name),
      mpcConnection(pcConnection)
{}

QEL_InfoHandler::~QEL_InfoHandler() = default;

int32_t QEL_InfoHandler::handle(QEL_MessageBlock& block)
{
    try {
        InfoMessage message;
        // The message is read even when the connection turns out to be gone afterwards.
        block.readNested(message);
        const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
        if (!pcConnection) {
            return 0;
        }
        std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
            QEL_VornProcessServiceAssociation::from(pcConnection->getAssociation(mName));
        if (pcAssociation) {
            pcAssociation->info(message);
        }
    } catch (const QEL_Exception&) {
        // An information text is never worth the client's connection.
    }
    return 0;
}
