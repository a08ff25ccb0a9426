#pragma once

#include <cstdint>

#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"

// The daemon's side of one accepted client connection: a portal communicator
// over the accepted socket, with the user the peer check found for the
// client. The daemon takes a caller's identity from getPeerUid only; the
// identity fields of an init message grant nothing.
//
// Life: made with std::make_shared by the listener, which sets the log
// writer, registers the initial handlers, starts it on a thread of its own
// and lets go; the running service keeps it alive until the client goes.
//
// Threading: the peer's user is fixed at construction; everything else is
// the communicator's (see QEL_PortalCommunicator).
class QEL_VornProcessConnection : public QEL_PortalCommunicator {
public:
    QEL_VornProcessConnection(const QEL_CountedPointer<QEL_Portal>& pcPortal, uint32_t peerUid);
    ~QEL_VornProcessConnection() override;

    // Shuts the connection down: the service stops, then both directions of
    // the portal.
    void close();

    uint32_t getPeerUid() const { return mPeerUid; }
    QEL_VornProcessConnection* asVornProcessConnection() { return this; }

private:
    const uint32_t mPeerUid;
};
