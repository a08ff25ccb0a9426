/*
 * Forwards the planner's posts to the client, locking the weakly held connection anew for each
 * one. The peer's uid is copied at construction, so it can be read without the connection.
 */
#include "dravik/handlers/qel-runclient.h"

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"

QEL_RunClient::QEL_RunClient(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcConnection(pcConnection),
      mPeerUid(pcConnection->getPeerUid())
{}

QEL_RunClient::~QEL_RunClient() = default;

std::shared_ptr<QEL_VornProcessConnection> QEL_RunClient::lock() const
{
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcConnection;
}

void QEL_RunClient::postMessage(QEL_MessageBlock& message)
{
    // The temporary strong reference lasts until the post returns, so the connection cannot be
    // destroyed during it.
    lock()->postMessage(message);
}

void QEL_RunClient::postSerializable(QEL_Serializable* pObject)
{
    lock()->postSerializable(pObject);
}
