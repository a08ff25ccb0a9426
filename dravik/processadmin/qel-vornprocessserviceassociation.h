#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/processadmin/qel-vornprocessserviceassociationactivitylistener.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class QEL_IncrementVersionMessage;
class QEL_InitMessage;
class QEL_LumoServiceControler;
class QEL_PerformanceMessage;
class QEL_ReturnChannel;
class QEL_ServiceDoneMessage;
class QEL_ServiceMessage;
class QEL_ServiceResponseMessage;
class QEL_ServiceStartedMessage;
class QEL_ZarnSessionStateMessage;
class InfoMessage;

// Ties one connected library client to the service controller that serves
// its service. The connection keeps it under its name and under the handle
// of every request it sends the client; the daemon's handlers find it there
// and forward the client's messages to it. It numbers those requests, keeps
// the return channels of client requests whose answer waits for the client's
// own reply, and owns the activity listener the controller gave it.
//
// Life: shared through std::shared_ptr; the connection's name map holds the
// lasting reference, handlers hold passing ones. The connection is held
// weakly, so an association never keeps its client's connection alive; the
// controller strongly, so the last association of a service ends it. Stored
// return channels still unanswered at the end answer VQM9302E.
//
// Threading: called on its connection's service thread. mLock guards the
// connection reference and the stored return channels; the connection's
// request lock is taken inside it, never the other way round.
class QEL_VornProcessServiceAssociation : public QEL_VornProcessConnection::Association,
                                          public std::enable_shared_from_this<QEL_VornProcessServiceAssociation> {
public:
    using ControlerPtr = std::shared_ptr<QEL_LumoServiceControler>;

    // Without controller (its name is then empty).
    QEL_VornProcessServiceAssociation();
    // Takes the controller's activity listener.
    explicit QEL_VornProcessServiceAssociation(const ControlerPtr& pcControler);
    ~QEL_VornProcessServiceAssociation() override;
    QEL_VornProcessServiceAssociation(const QEL_VornProcessServiceAssociation&) = delete;
    QEL_VornProcessServiceAssociation& operator=(const QEL_VornProcessServiceAssociation&) = delete;

    // The controller's name: the function word of the client's init message.
    QEL_WString getName() override;
    void setConnection(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection) override;
    QEL_VornProcessServiceAssociation* asVornProcessServiceAssociation() override { return this; }

    // The client's init message and the channel that answers it. The base
    // only lets the channel go, which answers the client VQM9302E.
    virtual void init(const QEL_InitMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    virtual void serviceResponse(const QEL_ServiceResponseMessage& message);
    virtual void serviceDone(const QEL_ServiceDoneMessage& message);
    virtual void serviceStarted(const QEL_ServiceStartedMessage& message);
    virtual void progress(const QEL_PerformanceMessage& message);
    // The first text to the listener; what the listener raises is dropped.
    virtual void info(const InfoMessage& message);
    virtual void sessionState(const QEL_ZarnSessionStateMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    // The base lets the channel go.
    virtual void incrementVersion(const QEL_IncrementVersionMessage& message,
                                  QEL_OnlyPointer<QEL_ReturnChannel> channel);
    virtual void sessionError(uint32_t handle);

    // Registers a new handle with the connection and posts the message to
    // the client; a service response carries the handle as its QEL_Number
    // attachment, which the client's reply brings back. Fails as the
    // connection's sending does, and with VQM9203E once it is gone.
    uint32_t sendRequest(QEL_OnlyPointer<QEL_ServiceMessage> pMessage);
    // As above, then keeps the channel under the handle.
    uint32_t sendRequest(QEL_OnlyPointer<QEL_ServiceMessage> pMessage, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    // The channel kept under the handle (empty when none); the handle is
    // withdrawn from the connection either way.
    QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel(uint32_t handle);
    void releaseRequest(uint32_t handle);

    // Empty once the connection is gone.
    std::shared_ptr<QEL_VornProcessConnection> getConnection();
    const ControlerPtr& getControler() const { return mpcControler; }
    QEL_VornProcessServiceAssociationActivityListener* getActivityListener() { return mpListener.get(); }

    // What a connection's map holds, as an association; empty for empty.
    static std::shared_ptr<QEL_VornProcessServiceAssociation> from(
        const QEL_VornProcessConnection::AssociationPtr& pcEntry);

private:
    QEL_Mutex mLock;
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;  // under mLock
    ControlerPtr mpcControler;
    std::unordered_map<uint32_t, QEL_OnlyPointer<QEL_ReturnChannel>> mReturnChannels;  // under mLock
    QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener> mpListener;
};
