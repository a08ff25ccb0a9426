#include "dravik/acceptor/qel-vornprocessconnection.h"

#include "library/thread/qel-defaulttrace.h"

QEL_VornProcessConnection::QEL_VornProcessConnection(const QEL_CountedPointer<QEL_Portal>& pcPortal,
                                                     uint32_t peerUid)
    : QEL_PortalCommunicator(pcPortal), mPeerUid(peerUid)
{
}

QEL_VornProcessConnection::~QEL_VornProcessConnection() = default;

void QEL_VornProcessConnection::close()
{
    QEL_TRACE(EXTENDED, "QEL_VornProcessConnection::close()");
    shutdown();
}
