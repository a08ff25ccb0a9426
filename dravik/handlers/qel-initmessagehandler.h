#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/thread/qel-tlslogwriter.h"

// Takes the init message of a library client: the factory registered for
// the message's class gives the client an association with its service's
// controller, which the connection keeps and which answers the client. The
// first init message of a connection also registers the factory's handlers.
//
// Threading: runs on the connection's service thread; mFirst is that
// thread's alone.
class QEL_InitMessageHandler : public QEL_SerializableHandler {
public:
    QEL_InitMessageHandler(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                           const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);
    ~QEL_InitMessageHandler() override;
    // Empty: the association answers. A class without factory raises
    // VQM9205E.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    virtual QEL_InitMessageHandler* asInitMessageHandler() { return this; }

protected:
    std::shared_ptr<QEL_VornProcessConnection> lockConnection() const;
    const std::shared_ptr<QEL_TlsLogWriter>& getLogWriter() const { return mpcLogWriter; }

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
    bool mFirst = true;
    std::shared_ptr<QEL_TlsLogWriter> mpcLogWriter;
};
