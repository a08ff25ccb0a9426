#include "dravik/processadmin/qel-vornprocessserviceassociation.h"

#include "common/profiles/qel-initmessage.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-mutexlock.h"

QEL_VornProcessServiceAssociation::QEL_VornProcessServiceAssociation() = default;

QEL_VornProcessServiceAssociation::~QEL_VornProcessServiceAssociation() = default;

void QEL_VornProcessServiceAssociation::setConnection(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
{
    QEL_MutexLock lock(&mLock);
    mpcConnection = pcConnection;
}

void QEL_VornProcessServiceAssociation::init(const QEL_InitMessage& /*message*/,
                                             QEL_OnlyPointer<QEL_ReturnChannel> /*channel*/)
{
}

std::shared_ptr<QEL_VornProcessConnection> QEL_VornProcessServiceAssociation::getConnection()
{
    QEL_MutexLock lock(&mLock);
    return mpcConnection.lock();
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_VornProcessServiceAssociation::from(
    const QEL_VornProcessConnection::AssociationPtr& pcEntry)
{
    if (!pcEntry) {
        return std::shared_ptr<QEL_VornProcessServiceAssociation>();
    }
    return std::shared_ptr<QEL_VornProcessServiceAssociation>(pcEntry, pcEntry->asVornProcessServiceAssociation());
}
