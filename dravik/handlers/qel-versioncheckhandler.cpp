/*
 * Turns a client's version message into a reply that carries the daemon's version and the result
 * of a text comparison, with ownership passing from local pointers to the reply and then to the
 * caller.
 */
#include "dravik/handlers/qel-versioncheckhandler.h"

#include "common/messages/qel-versionresponsemessage.h"
#include "dravik/handlers/qel-dravikversion.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-version.h"
#include "library/thread/qel-defaulttrace.h"

QEL_VersionCheckHandler::QEL_VersionCheckHandler(const std::shared_ptr<QEL_VornProcessConnection>& /*pcConnection*/) {}

QEL_VersionCheckHandler::~QEL_VersionCheckHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_VersionCheckHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    try {
        QEL_OnlyPointer<QEL_VersionResponseMessage> reply(new QEL_VersionResponseMessage());
        // peer is a reference into message, so message has to keep its object until the comparison
        // below is done.
        const QEL_Version& peer = *QEL_Version::checkedCast(message.get());
        QEL_TRACE(DRAVIK_MIN, "client version " << peer.toString().data() << " of " << peer.getName().toAscii().data());
        QEL_OnlyPointer<QEL_Version> own(QEL_DravikVersion::create());
        // This has to come before own.release(), which leaves own empty.
        reply->setCompatible(QEL_WString(peer.toString()) == QEL_WString(own->toString()));
        reply->setVersion(own.release());
        return QEL_OnlyPointer<QEL_Serializable>(reply.release());
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "ignored Exception: " << exception.getMessage().toAscii().data());
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}
