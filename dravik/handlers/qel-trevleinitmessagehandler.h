#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/handlers/qel-initmessagehandler.h"
#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/planner/para.h"
#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-tlslogwriter.h"

class QEL_TrevleInitMessage;

// Turns a backup-interface run's init message into a running operation: the
// planner (stopped when the connection ends), the reply handlers of the run,
// the profile and the input list read, the servers probed and sent ahead to
// the data mover, the set-up checked, and the configuration message to the
// data mover. Its own reply is empty: the init
// message is answered by the stop reply at the end of the run.
//
// Threading: runs on the connection's service thread; cancelSimulations
// walks the process-wide planner list.
class QEL_TrevleInitMessageHandler : public QEL_InitMessageHandler {
public:
    QEL_TrevleInitMessageHandler(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                 const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);
    ~QEL_TrevleInitMessageHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    QEL_TrevleInitMessageHandler* asTrevleInitMessageHandler() { return this; }

    // The run's handlers on the connection, in the order of the table; the
    // stop reply gets the init message's channel.
    static std::shared_ptr<QEL_TrevleRun> registerRunHandlers(
        const QEL_CountedPointer<Para>& pcPlanner, const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
        QEL_OnlyPointer<QEL_ReturnChannel> initChannel);
    // Stops the simulations of the SID that other planners run; never the
    // current planner, another SID or a run that does not simulate.
    static void cancelSimulations(const QEL_CountedPointer<Para>& pcCurrent, const QEL_WString& sid);

private:
    int32_t readProfile(Para& planner, const QEL_TrevleInitMessage& message);
    void errorExit(Para& planner, bool hana);
    // One server entry (server, node, password, options) for each server the
    // probe found usable, posted while the run's backup id is still being
    // made: the client logs on to them meanwhile, so its sessions after the
    // configuration find their logon done.
    static void sendServersAhead(Para& planner, QEL_VornProcessConnection& connection);
};
