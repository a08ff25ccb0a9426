#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializablehandler.h"

class QEL_ReturnChannel;
class QEL_ServiceResponseMessage;

// Base of the daemon's handlers that serve one client's services: it keeps
// the connection weakly (the communicator owns the handler, so a strong
// reference would keep the connection alive for ever) and finds the
// connection's associations and the answer of the message being handled.
//
// Threading: runs on its connection's service thread.
class QEL_DravikMessageHandler : public QEL_SerializableHandler {
public:
    explicit QEL_DravikMessageHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_DravikMessageHandler() override;
    QEL_DravikMessageHandler* asDravikMessageHandler() { return this; }

protected:
    // The connection; QEL_NullPointerException VQM9203E once it is gone.
    std::shared_ptr<QEL_VornProcessConnection> lockConnection() const;
    // The return channel of the request being handled, now the caller's;
    // empty for a one-way message.
    QEL_OnlyPointer<QEL_ReturnChannel> getReturnChannel() const;
    // Empty when the connection knows none.
    std::shared_ptr<QEL_VornProcessServiceAssociation> getAssociation(uint32_t handle) const;
    std::shared_ptr<QEL_VornProcessServiceAssociation> getAssociation(const QEL_WString& name) const;

    // The association of a client's reply to a request an association sent:
    // by the handle the reply brings back as its QEL_Number attachment
    // (VQM9207E when it does not fit), else by the function word of the
    // reply's service key. VQM9203E when there is none.
    std::shared_ptr<QEL_VornProcessServiceAssociation> associationFor(const QEL_ServiceResponseMessage& reply) const;
    // The association itself; QEL_NullPointerException VQM9203E for none.
    template <class T>
    static std::shared_ptr<T> requireAssociation(std::shared_ptr<T> pcAssociation, int32_t line)
    {
        if (!pcAssociation) {
            raiseNoAssociation(line);
        }
        return pcAssociation;
    }
    [[noreturn]] static void raiseNoAssociation(int32_t line);

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
