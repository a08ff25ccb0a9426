/*
 * Routes a session report to its association: the message is viewed as a state report, the
 * association is looked up by the report's name, and report and return channel go to it together.
 */
#include "dravik/processadmin/qel-zarnsessionstatehandler.h"

#include "common/messages/qel-zarnsessionstatemessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"

QEL_ZarnSessionStateHandler::QEL_ZarnSessionStateHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_ZarnSessionStateHandler::~QEL_ZarnSessionStateHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ZarnSessionStateHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_ZarnSessionStateMessage& report = QEL_ZarnSessionStateMessage::asZarnSessionStateMessage(*message);
    // Found first, so that a missing association is answered as such.
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        requireAssociation(getAssociation(report.getName()), __LINE__);
    // The association now has the channel and answers through it, so no reply is returned here.
    // The shared pointer keeps the association alive during the call.
    pcAssociation->sessionState(report, getReturnChannel());
    return QEL_OnlyPointer<QEL_Serializable>();
}
