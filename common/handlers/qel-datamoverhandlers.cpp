#include "common/handlers/qel-datamoverhandlers.h"

#include "common/handlers/qel-configmessagehandler.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"

void QEL_DataMoverHandlers::install()
{
    QEL_DataMover::setHandlerRegistration(&QEL_DataMoverHandlers::registerAll);
}

void QEL_DataMoverHandlers::registerAll(QEL_DataMover& dataMover,
                                        const std::shared_ptr<QEL_DravikConnector>& pcConnector)
{
    pcConnector->registerSerializableHandler(
        QEL_WString(u"QEL_ConfigMessage"),
        QEL_OnlyPointer<QEL_SerializableHandler>(new QEL_ConfigMessageHandler(pcConnector, dataMover)));
}
