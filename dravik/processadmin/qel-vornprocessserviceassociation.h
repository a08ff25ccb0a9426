#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class QEL_InitMessage;
class QEL_ReturnChannel;

// Ties one connected library client to the service it uses. The connection
// keeps it under its name and under the handle of every request it sends the
// client; the daemon's handlers find it there and forward the client's
// messages to it.
//
// Life: shared through std::shared_ptr; the connection's name map holds the
// lasting reference, handlers hold passing ones. The connection is held
// weakly, so an association never keeps its client's connection alive.
//
// Threading: called on its connection's service thread; mLock guards the
// connection reference, which setConnection may replace.
class QEL_VornProcessServiceAssociation : public QEL_VornProcessConnection::Association,
                                          public std::enable_shared_from_this<QEL_VornProcessServiceAssociation> {
public:
    QEL_VornProcessServiceAssociation();
    ~QEL_VornProcessServiceAssociation() override;
    QEL_VornProcessServiceAssociation(const QEL_VornProcessServiceAssociation&) = delete;
    QEL_VornProcessServiceAssociation& operator=(const QEL_VornProcessServiceAssociation&) = delete;

    void setConnection(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection) override;
    QEL_VornProcessServiceAssociation* asVornProcessServiceAssociation() override { return this; }

    // The client's init message and the channel that answers it. The base
    // only lets the channel go, which answers the client VQM9302E.
    virtual void init(const QEL_InitMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel);

    // Empty once the connection is gone.
    std::shared_ptr<QEL_VornProcessConnection> getConnection();

    // What a connection's map holds, as an association; empty for empty.
    static std::shared_ptr<QEL_VornProcessServiceAssociation> from(
        const QEL_VornProcessConnection::AssociationPtr& pcEntry);

private:
    QEL_Mutex mLock;
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;  // under mLock
};
