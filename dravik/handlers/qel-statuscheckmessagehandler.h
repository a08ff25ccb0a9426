#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/thread/qel-tlslogwriter.h"

// Reports the daemon's state to a client as plain log lines, which travel to
// the client as log records: the version and host, then one line per running
// operation, or that none is in progress. The reply itself is empty.
//
// Threading: runs on the connection's service thread; the list of running
// planners is read under the planner mutex.
class QEL_StatusCheckMessageHandler : public QEL_SerializableHandler {
public:
    QEL_StatusCheckMessageHandler(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                  const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);
    ~QEL_StatusCheckMessageHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

    // What the daemon logs on the calling thread from now on reaches the
    // connection's peer; shared by the handlers that start a connection.
    static void routeThreadLogTo(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                 const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
    std::shared_ptr<QEL_TlsLogWriter> mpcLogWriter;
};
