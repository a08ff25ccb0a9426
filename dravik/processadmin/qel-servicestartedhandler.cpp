/*
 * Routes a service-started notice to its association and returns an empty pointer. The lookup is
 * done by associationFor of the base class.
 */
#include "dravik/processadmin/qel-servicestartedhandler.h"

#include "dravik/acceptor/qel-servicestartedmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"

QEL_ServiceStartedHandler::QEL_ServiceStartedHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_ServiceStartedHandler::~QEL_ServiceStartedHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ServiceStartedHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_ServiceStartedMessage& started = QEL_ServiceStartedMessage::toServiceStartedMessage(*message);
    // The notice is a reference into message, so it is valid only while this call owns that
    // message.
    associationFor(started)->serviceStarted(started);
    return QEL_OnlyPointer<QEL_Serializable>();
}
