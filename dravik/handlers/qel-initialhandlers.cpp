/*
 * Builds the list of handlers that a new connection needs before its kind of client is known. Each
 * entry pairs a message class name with a newly made handler, which the entry's pointer takes
 * over. All four get the same connection, and all but the version check also get the log writer.
 */
#include "dravik/handlers/qel-initialhandlers.h"

#include "dravik/handlers/qel-initmessagehandler.h"
#include "dravik/handlers/qel-statuscheckmessagehandler.h"
#include "dravik/handlers/qel-trevleinitmessagehandler.h"
#include "dravik/handlers/qel-versioncheckhandler.h"

QEL_Dravik::InitialHandlers QEL_InitialHandlers::make(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                                      const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
{
    QEL_Dravik::InitialHandlers handlers;
    handlers.push_back({QEL_WString(u"QEL_Version"),
                        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_VersionCheckHandler(pcConnection))});
    handlers.push_back({QEL_WString(u"QEL_InitMessage"), QEL_OnlyPointer<QEL_SerializableHandler>(
                                                             new QEL_InitMessageHandler(pcConnection, pcLogWriter))});
    handlers.push_back(
        {QEL_WString(u"QEL_StatusCheckMessage"),
         QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_StatusCheckMessageHandler(pcConnection, pcLogWriter))});
    // Stays last: push_back keeps the order, and the caller receives the entries in that order.
    handlers.push_back(
        {QEL_WString(u"QEL_TrevleInitMessage"),
         QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_TrevleInitMessageHandler(pcConnection, pcLogWriter))});
    return handlers;
}
