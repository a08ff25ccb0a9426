/*
 * Gives derived handlers access to their connection, which is locked anew for each lookup. Every
 * lookup goes through lockConnection and so raises once the connection is gone, whereas an
 * association that is merely unknown comes back empty from getAssociation and becomes an exception
 * only in associationFor or requireAssociation.
 */
#include "dravik/processadmin/qel-dravikmessagehandler.h"

#include "common/messages/qel-serviceresponsemessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-returnchannel.h"

QEL_DravikMessageHandler::QEL_DravikMessageHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcConnection(pcConnection)
{}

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

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_DravikMessageHandler::associationFor(
    const QEL_ServiceResponseMessage& reply) const
{
    // An attachment decides alone: if its handle matches no association the call raises, and the
    // service key is not tried as a second choice.
    QEL_OnlyPointer<QEL_Serializable> pAttachment(reply.getAttachment());
    if (pAttachment.get() != nullptr) {
        const QEL_Number* pHandle = QEL_Number::checkedCast(pAttachment.get());
        return requireAssociation(getAssociation(pHandle->toUnsignedInt()), __LINE__);
    }
    const QEL_ServiceKey* pKey = reply.getServiceKey();
    if (pKey == nullptr && reply.getText() == QEL_WString(u"QEL_InquireMessage")) {
        // An inquiry carries no key (its message has none to give), and the
        // data mover's result copies the inquiry's: it belongs to the
        // connection's association of an inquiring function, of which a
        // library connection has one.
        for (const char16_t* pFunction : {u"inquire", u"delete", u"restore", u"retrieve"}) {
            // The order of the words settles it when several associations exist: with both delete
            // and restore open, delete is returned.
            std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation = getAssociation(QEL_WString(pFunction));
            if (pcAssociation) {
                return pcAssociation;
            }
        }
    }
    // Reached without a key by a reply to something other than an inquiry, and by an inquiry that
    // matched none of the four words.
    if (pKey == nullptr) {
        raiseNoAssociation(__LINE__);
    }
    return requireAssociation(getAssociation(pKey->getFunction()), __LINE__);
}

// Being defined here, it lets the header's template raise without including the exception's
// header.
void QEL_DravikMessageHandler::raiseNoAssociation(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}
