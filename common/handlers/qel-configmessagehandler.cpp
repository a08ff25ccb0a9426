/*
 * Applies a configuration message to the data mover, makes sure the operation handlers are
 * registered and then posts an acknowledgement. The steps of handleMessage run in that fixed
 * order, and an exception in one of them skips the rest, so a config that could not be applied is
 * not acknowledged. The acknowledgement comes last because its receiver may send operation
 * requests as soon as it arrives, and their handlers must be in place by then. A repeated config
 * goes through configure again but leaves the registered handlers as they are.
 */
#include "common/handlers/qel-configmessagehandler.h"

#include "common/handlers/deletemessagehandler.h"
#include "common/handlers/inquiremessagehandler.h"
#include "common/handlers/passwordmessagehandler.h"
#include "common/handlers/qel-backuphandler.h"
#include "common/handlers/qel-rmanincrementalbackuphandler.h"
#include "common/handlers/qel-rmanincrementalrestorehandler.h"

#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-servicedonemessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// The caller passes its own __LINE__, so the message names the check that failed and not this
// helper.
[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

}  // namespace

// The connector owns this handler, so a shared pointer kept here would close a cycle and neither
// object would be freed.
QEL_ConfigMessageHandler::QEL_ConfigMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                                   QEL_DataMover& dataMover)
    : mpConnector(pcConnector),
      mDataMover(dataMover.getWeakReference()),
      mHandlersRegistered(false)
{}

QEL_ConfigMessageHandler& QEL_ConfigMessageHandler::operator=(const QEL_ConfigMessageHandler& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ConfigMessageHandler::~QEL_ConfigMessageHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ConfigMessageHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(COMM_MIN, "QEL_ConfigMessageHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> poMessage)");
    // Both observers are turned into owning pointers for the length of the call, so neither object
    // can vanish between the steps. The results are tested later, each just before its first use.
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (message.get() == nullptr) {
        gone(__LINE__);
    }
    QEL_ConfigMessage& config = QEL_ConfigMessage::asConfigMessage(*message);
    if (dataMover.get() == nullptr) {
        gone(__LINE__);
    }
    dataMover->configure(config);
    registerHandlers(*dataMover);
    // Null gets this far only when the handlers were registered by an earlier config, since
    // registerHandlers raises the same error on the first one. By now the configuration has been
    // applied, and only the acknowledgement fails.
    if (connector == nullptr) {
        gone(__LINE__);
    }
    // The exact class name picks the reply: this one class gets a service-done message built from
    // the config with 0, and every other config class gets Config_OK.
    if (config.getClassName() == u"QEL_SormiConfigMessage") {
        QEL_ServiceDoneMessage done(config, 0);
        connector->postSerializable(&done);
    } else {
        Config_OK_Message ok;
        connector->postMessage(ok);
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}

void QEL_ConfigMessageHandler::registerHandlers(QEL_DataMover& dataMover)
{
    QEL_TRACE(COMM_MIN, "QEL_ConfigMessageHandler::registerHandlers " << mHandlersRegistered);
    if (mHandlersRegistered) {
        return;
    }
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    if (connector == nullptr) {
        gone(__LINE__);
    }
    // Set after the connector check but before the first registration. A connector that is gone
    // leaves the flag false, while a registration that throws leaves it true, so a later config
    // cannot register a handler twice.
    mHandlersRegistered = true;
    // The password, inquire, backup, delete and RMAN incremental handlers,
    // in that order, as each of them lands.
    connector->registerMessageHandler(
        QEL_OnlyPointer<QEL_MessageHandler>(new PasswordMessageHandler(connector, dataMover)));
    connector->registerMessageHandler(
        QEL_OnlyPointer<QEL_MessageHandler>(new DeleteMessageHandler(connector, dataMover)));
    connector->registerMessageHandler(
        QEL_OnlyPointer<QEL_MessageHandler>(new InquireMessageHandler(connector, dataMover)));
    connector->registerSerializableHandler(
        QEL_WString(u"QEL_BackupMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_BackupHandler(connector, dataMover)));
    connector->registerSerializableHandler(
        QEL_WString(QEL_RMANIncrementalBackupMessage::kClassName),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_RMANIncrementalBackupHandler(connector, dataMover)));
    connector->registerSerializableHandler(
        QEL_WString(QEL_RMANIncrementalRestoreMessage::kClassName),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_RMANIncrementalRestoreHandler(connector)));
}
