#pragma once

#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serializablehandler.h"

// Base of the data mover's class-named protocol handlers: it observes the
// connector to the daemon, so that a handler never keeps the connection
// alive.
//
// Threading: handlers run on the connector's service thread; the weak
// reference is set at construction and only read afterwards.
class QEL_VornHandler : public QEL_SerializableHandler {
public:
    QEL_VornHandler() = default;
    explicit QEL_VornHandler(const std::shared_ptr<QEL_DravikConnector>& pcCommunicator);
    QEL_VornHandler(const QEL_VornHandler&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_VornHandler& operator=(const QEL_VornHandler& other);
    ~QEL_VornHandler() override;

    // Empty when the connector is gone.
    std::shared_ptr<QEL_DravikConnector> getCommunicator() const { return mpCommunicator.lock(); }
    // Sends without waiting for an answer; nothing when the connector is gone.
    void sendObject(QEL_Serializable& object);

private:
    std::weak_ptr<QEL_DravikConnector> mpCommunicator;
};
