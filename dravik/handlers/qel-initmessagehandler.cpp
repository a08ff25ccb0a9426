/*
 * Turns a client's init message into an association with a service controller and hands that
 * association the connection's return channel, through which it answers. Every init message adds
 * an association, but the handlers for later messages are registered only once per handler object.
 * The thread's log is routed to the connection before the message is examined.
 */
#include "dravik/handlers/qel-initmessagehandler.h"

#include "common/profiles/qel-initmessage.h"
#include "dravik/handlers/qel-statuscheckmessagehandler.h"
#include "dravik/processadmin/qel-infohandler.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-progresshandler.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-defaulttrace.h"

QEL_InitMessageHandler::QEL_InitMessageHandler(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                               const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
    : mpcConnection(pcConnection),
      mpcLogWriter(pcLogWriter)
{}

QEL_InitMessageHandler::~QEL_InitMessageHandler() = default;

// The handler holds the connection weakly and so does not keep it alive. Callers get a shared
// pointer that holds it for the whole call, or an exception if the connection is already gone.
std::shared_ptr<QEL_VornProcessConnection> QEL_InitMessageHandler::lockConnection() const
{
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcConnection;
}

QEL_OnlyPointer<QEL_Serializable> QEL_InitMessageHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = lockConnection();
    QEL_StatusCheckMessageHandler::routeThreadLogTo(pcConnection, mpcLogWriter);
    const QEL_InitMessage& init = QEL_InitMessage::asInitMessage(*message);
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        QEL_LumoServiceControlerFactory::createAssociationFor(init);
    if (!pcAssociation) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The connection keeps the association before init() runs, so it is already in place when
    // init() starts to use the return channel.
    pcConnection->addAssociation(pcAssociation);
    pcAssociation->init(init, pcConnection->takeReturnChannel());
    // An init message that fails before this point leaves mFirst true, so the next one still
    // registers. The flag is cleared before the registrations, so they are not repeated if one of
    // them throws.
    if (mFirst) {
        mFirst = false;
        QEL_LumoServiceControlerFactory::registerHandlersFor(init, pcConnection);
        pcConnection->registerSerializableHandler(QEL_WString(u"QEL_PerformanceMessage"),
                                                  new QEL_ProgressHandler(pcConnection));
        // Inquiries report under the restore association.
        QEL_WString name = init.getFunction();
        // An init message with the function "inquire_detail" therefore gets an info handler named
        // "restore".
        if (name == QEL_WString(u"inquire") || name == QEL_WString(u"inquire_detail")) {
            name = QEL_WString(u"restore");
        }
        pcConnection->registerMessageHandler(new QEL_InfoHandler(name, pcConnection));
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}
