/*
 * Adapts a shared client connection to the planner's client interface by passing each call
 * straight through. The shared pointer keeps the connection alive and must not be null, since each
 * call dereferences it.
 */
#include "dravik/planner/qel-paraconnection.h"

QEL_ParaConnection::QEL_ParaConnection(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcConnection(pcConnection)
{}

QEL_ParaConnection::~QEL_ParaConnection() = default;

void QEL_ParaConnection::postMessage(QEL_MessageBlock& message)
{
    mpcConnection->postMessage(message);
}

void QEL_ParaConnection::postSerializable(QEL_Serializable* pObject)
{
    mpcConnection->postSerializable(pObject);
}

uint32_t QEL_ParaConnection::getPeerUid() const
{
    return mpcConnection->getPeerUid();
}
