/*
 * Routes a service-done notice to its association and returns an empty pointer. The lookup is done
 * by associationFor of the base class.
 */
#include "dravik/processadmin/qel-servicedonehandler.h"

#include "common/messages/qel-servicedonemessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"

QEL_ServiceDoneHandler::QEL_ServiceDoneHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_ServiceDoneHandler::~QEL_ServiceDoneHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ServiceDoneHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_ServiceDoneMessage& done = QEL_ServiceDoneMessage::asServiceDoneMessage(*message);
    // The notice is a reference into message, which this call owns until it returns.
    associationFor(done)->serviceDone(done);
    return QEL_OnlyPointer<QEL_Serializable>();
}
