/*
 * Passes a version-increment request on without answering it here. The return channel travels with
 * the request to the association, which is why handleMessage itself returns an empty pointer.
 */
#include "dravik/processadmin/qel-incrementversionhandler.h"

#include "common/messages/qel-incrementversionmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"

QEL_IncrementVersionHandler::QEL_IncrementVersionHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_IncrementVersionHandler::~QEL_IncrementVersionHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_IncrementVersionHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_IncrementVersionMessage& request = QEL_IncrementVersionMessage::asIncrementVersionMessage(*message);
    // Looked up before the return channel is taken: without such an association VQM9203E is raised
    // and the channel has not been moved.
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        requireAssociation(getAssociation(QEL_WString(u"backup")), __LINE__);
    pcAssociation->incrementVersion(request, getReturnChannel());
    return QEL_OnlyPointer<QEL_Serializable>();
}
