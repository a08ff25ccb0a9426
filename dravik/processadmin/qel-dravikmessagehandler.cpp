#include "dravik/processadmin/qel-dravikmessagehandler.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"

QEL_DravikMessageHandler::QEL_DravikMessageHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcConnection(pcConnection)
{
}

QEL_DravikMessageHandler::~QEL_DravikMessageHandler() = default;

std::shared_ptr<QEL_VornProcessConnection> QEL_DravikMessageHandler::lockConnection() const
{
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcConnection;
}

QEL_OnlyPointer<QEL_ReturnChannel> QEL_DravikMessageHandler::getReturnChannel() const
{
    return lockConnection()->takeReturnChannel();
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_DravikMessageHandler::getAssociation(uint32_t handle) const
{
    return QEL_VornProcessServiceAssociation::from(lockConnection()->getAssociation(handle));
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_DravikMessageHandler::getAssociation(
    const QEL_WString& name) const
{
    return QEL_VornProcessServiceAssociation::from(lockConnection()->getAssociation(name));
}
