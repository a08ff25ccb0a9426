#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serializablehandler.h"

class QEL_PortalCommunicator;

// The dispatcher's handler for serialisable objects (type 52). It takes the
// object out of the proxy message, hands it to the QEL_SerializableHandler
// registered for its class or, failing that, for its nearest base class that
// has one, and answers the request (if the message was one) with the
// handler's answer object.
//
// The nearest base is found by creating an object of each candidate class
// from the class registry, so every class a handler is registered for must be
// in the registry. The result is cached per class name until the next
// registration.
//
// Threading: handle runs on the connection's receiving thread; registrations
// happen while the connection is set up (the communicator serialises them).
// The maps take no lock.
class QEL_SerializableProxyHandler : public QEL_MessageHandler {
public:
    // The communicator that created it, not owned; may be null where no
    // request can arrive.
    explicit QEL_SerializableProxyHandler(QEL_PortalCommunicator* pCommunicator);
    QEL_SerializableProxyHandler(const QEL_SerializableProxyHandler&) = delete;
    // Raises QEL_IllegalAccessException VQM9201E unless assigned to itself.
    QEL_SerializableProxyHandler& operator=(const QEL_SerializableProxyHandler& other);
    ~QEL_SerializableProxyHandler() override;

    // Takes ownership. A second handler for a class name raises
    // QEL_IllegalStateException VQM9211E; the first stays.
    void registerHandler(const QEL_WString& className, QEL_OnlyPointer<QEL_SerializableHandler> handler);
    // Returns 0. A failure to find or run a handler passes to the caller; a
    // failure while answering is traced and dropped.
    int32_t handle(QEL_MessageBlock& block) override;
    // The handler's answer. No handler for the class or a base:
    // QEL_MissingHandlerException VQM9212E (type 52, class name).
    QEL_OnlyPointer<QEL_Serializable> dispatchObject(QEL_OnlyPointer<QEL_Serializable> object);

private:
    QEL_SerializableHandler* findHandler(const QEL_Serializable& object);
    QEL_SerializableHandler* searchBaseClassHandler(const QEL_Serializable& object);
    bool isMostSpecific(const std::u16string& candidate, const QEL_Serializable& object);

    std::unordered_map<std::u16string, QEL_OnlyPointer<QEL_SerializableHandler>> mHandlers;
    std::unordered_map<std::u16string, QEL_SerializableHandler*> mCache;  // handlers of mHandlers
    QEL_PortalCommunicator* mpCommunicator;
};
