/*
 * Passes a close notice to the library association named by its handle, together with the return
 * channel for the answer. The steps are ordered so that the handle is checked and resolved before
 * the channel is taken.
 */
#include "dravik/processadmin/qel-sormiclosehandler.h"

#include "dravik/acceptor/qel-sormiclosemessage.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-returnchannel.h"

QEL_SormiCloseHandler::QEL_SormiCloseHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_SormiCloseHandler::~QEL_SormiCloseHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_SormiCloseHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_SormiCloseMessage& close = QEL_SormiCloseMessage::asSormiCloseMessage(*message);
    // The association is found before the channel is taken, so that a
    // notice of an unknown handle is answered with its VQM9203E.
    const QEL_Number* pHandle = close.getHandleNumber();
    // A notice without a handle cannot be matched to an association, so it ends here with the
    // channel untouched.
    if (pHandle == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        requireAssociation(getAssociation(pHandle->toUnsignedInt()), __LINE__);
    QEL_OnlyPointer<QEL_ReturnChannel> channel = getReturnChannel();
    // The cast gives null for an association of another kind, and requireAssociation checks that
    // too. The channel is moved, so this handler must not use it afterwards.
    requireAssociation(std::dynamic_pointer_cast<QEL_SormiProcessServiceAssociation>(pcAssociation), __LINE__)
        ->closeService(close, std::move(channel));
    return QEL_OnlyPointer<QEL_Serializable>();
}
