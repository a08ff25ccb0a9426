#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-mutex.h"

class QEL_VornProcessServiceAssociation;

// The daemon's side of one accepted client connection: a portal communicator
// over the accepted socket, with the user the peer check found for the
// client, the process-service associations that the client's init messages
// made on it (by name, and by the handle of each request they sent the
// client), and the daemon's answer to failures:
//   - a failure while a handler answers a request goes back to the sender as
//     the answer, and the connection stays;
//   - any other failure goes to the local log (with the call stack) and to
//     the peer's log, then to the shutdown callback, or closes the connection;
//   - a broken stream closes the connection;
//   - an answer that could not be sent stops all sending (9319).
// The daemon takes a caller's identity from getPeerUid only; the identity
// fields of an init message grant nothing.
//
// Life: made with std::make_shared by the listener, which sets the log
// writer, registers the initial handlers, starts it on a thread of its own
// and lets go; the running service keeps it alive until the client goes.
// Associations hold it weakly; the name map owns the associations, the
// handle map only observes them, so the handle of a replaced or destroyed
// association yields nothing.
//
// Threading: the peer's user is fixed at construction. mNameLock guards
// mByName, mRequestLock mNextHandle and mByHandle; neither is held while an
// association is called or released, and they never nest. The rest is the
// communicator's (see QEL_PortalCommunicator).
class QEL_VornProcessConnection : public QEL_PortalCommunicator {
public:
    // What the connection needs of an association. Its base class,
    // QEL_VornProcessServiceAssociation, lives above this folder and
    // implements it.
    class Association {
    public:
        virtual ~Association();
        // The key of the association on its connection: the function word
        // of the client's init message ("backup").
        virtual QEL_WString getName() = 0;
        // Keeps the connection weakly, replacing a former one.
        virtual void setConnection(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection) = 0;
        virtual QEL_VornProcessServiceAssociation* asVornProcessServiceAssociation() = 0;
    };
    using AssociationPtr = std::shared_ptr<Association>;

    QEL_VornProcessConnection(const QEL_CountedPointer<QEL_Portal>& pcPortal, uint32_t peerUid);
    ~QEL_VornProcessConnection() override;

    // Hands the association this connection, then keeps it under its name;
    // one already kept under that name is let go.
    void addAssociation(const AssociationPtr& pcAssociation);
    // Empty when no association has that name.
    AssociationPtr getAssociation(const QEL_WString& name);
    // The next handle (0, 1, 2 ... per connection) for a request of the
    // association; the handle finds it again while it lives.
    uint32_t registerRequest(const AssociationPtr& pcAssociation);
    // True when the handle was registered.
    bool unregisterRequest(uint32_t handle);
    // Empty for an unknown handle and for one whose association is gone.
    AssociationPtr getAssociation(uint32_t handle);

    // Shuts the connection down: the service stops, then both directions of
    // the portal.
    void close();

    void handleError(const QEL_Exception& exception, bool inHandler) override;
    void handleConnectionFailure(const QEL_Exception& exception) override;
    void onResponseFailure() override;
    // The peer no longer takes what the associations would send: every
    // association is dropped.
    void onRemoteMessageFilterChanged(QEL_OnlyPointer<AllowedMessageFilter> filter) override;

    uint32_t getPeerUid() const { return mPeerUid; }
    QEL_VornProcessConnection* asVornProcessConnection() { return this; }

private:
    struct NameHash {
        size_t operator()(const QEL_WString& name) const { return name.hash(); }
    };
    using NameMap = std::unordered_map<QEL_WString, AssociationPtr, NameHash>;
    using HandleMap = std::unordered_map<uint32_t, std::weak_ptr<Association>>;

    void dropAssociations();

    const uint32_t mPeerUid;
    QEL_Mutex mNameLock;
    NameMap mByName;  // under mNameLock
    QEL_Mutex mRequestLock;
    uint32_t mNextHandle = 0;  // under mRequestLock
    HandleMap mByHandle;       // under mRequestLock
};
