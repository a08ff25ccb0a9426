#include "dravik/processadmin/qel-zarnsessionstatehandler.h"

#include "common/messages/qel-zarnsessionstatemessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"

QEL_ZarnSessionStateHandler::QEL_ZarnSessionStateHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{
}

QEL_ZarnSessionStateHandler::~QEL_ZarnSessionStateHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ZarnSessionStateHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_ZarnSessionStateMessage& report = QEL_ZarnSessionStateMessage::asZarnSessionStateMessage(*message);
    QEL_OnlyPointer<QEL_ReturnChannel> channel = getReturnChannel();
    requireAssociation(getAssociation(report.getName()), __LINE__)->sessionState(report, std::move(channel));
    return QEL_OnlyPointer<QEL_Serializable>();
}
