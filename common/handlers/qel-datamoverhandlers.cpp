/*
 * Connects the data mover to its handlers through two stored callbacks, so the data mover needs no
 * knowledge of the handler classes. install only hands over function pointers; the handlers
 * themselves are created when registerAll is called with a connector. What is registered there is
 * the starting set of a connection, and the config handler among them adds the backup, delete and
 * other operation handlers once a config message has arrived.
 */
#include "common/handlers/qel-datamoverhandlers.h"

#include "common/handlers/errorpmessagehandler.h"
#include "common/handlers/logmessagehandler.h"
#include "common/handlers/qel-configmessagehandler.h"
#include "common/handlers/qel-fileinfohandler.h"
#include "common/handlers/qel-inquirehandler.h"
#include "common/handlers/qel-restorehandler.h"
#include "common/handlers/stopmessagehandler.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"

void QEL_DataMoverHandlers::install()
{
    QEL_DataMover::setHandlerRegistration(&QEL_DataMoverHandlers::registerAll);
    QEL_DataMover::setFunctionRegistration(&StopMessageHandler::setFunction);
}

void QEL_DataMoverHandlers::registerAll(QEL_DataMover& dataMover,
                                        const std::shared_ptr<QEL_DravikConnector>& pcConnector)
{
    // Serializable handlers are registered under the class name they serve, so the string must
    // match the name the message class reports. Message handlers, further down, are passed without
    // such a key.
    pcConnector->registerSerializableHandler(
        QEL_WString(u"QEL_ConfigMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_ConfigMessageHandler(pcConnector, dataMover)));
    pcConnector->registerSerializableHandler(
        QEL_WString(u"QEL_RestoreMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_RestoreHandler(pcConnector, dataMover)));
    pcConnector->registerSerializableHandler(
        QEL_WString(u"QEL_InquireMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_InquireHandler(pcConnector, dataMover)));
    pcConnector->registerSerializableHandler(
        QEL_WString(u"QEL_FileInformationMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_FileInfoHandler(pcConnector, dataMover)));
    pcConnector->registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler>(new ErrorPMessageHandler()));
    pcConnector->registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler>(new LogMessageHandler(dataMover)));
    pcConnector->registerMessageHandler(
        QEL_OnlyPointer<QEL_MessageHandler>(new StopMessageHandler(pcConnector, dataMover)));
}
