#pragma once

#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serializablehandler.h"

// The data mover's handler of the daemon's config message: the data mover
// applies it, the first one registers the handlers of the operation requests
// that may follow, and each is acknowledged (Config_OK, or for the library's
// config a service-done message), so the daemon proceeds.
//
// The connector owns the handler; the handler observes the connector and the
// data mover only, so it keeps neither alive.
//
// Threading: runs on the connector's service thread, one config after the
// other, so mHandlersRegistered needs no lock.
class QEL_ConfigMessageHandler : public QEL_SerializableHandler {
public:
    QEL_ConfigMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    QEL_ConfigMessageHandler(const QEL_ConfigMessageHandler&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ConfigMessageHandler& operator=(const QEL_ConfigMessageHandler& other);
    ~QEL_ConfigMessageHandler() override;

    // Always null: the acknowledgement goes separately. Another class than a
    // config message raises VQM9206E before anything is applied; a connector
    // or data mover that is gone raises VQM9203E.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

    // Once per connection: the handlers of the operation requests, each as
    // its work lands.
    void registerHandlers(QEL_DataMover& dataMover);

    bool areHandlersRegistered() const { return mHandlersRegistered; }

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
    bool mHandlersRegistered;
};
