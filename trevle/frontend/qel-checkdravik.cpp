/*
 * Sends one status request to the local daemon and returns once the answer has arrived. The portal
 * comes from the peer check, the connector runs on top of it, and every exit after its start goes
 * through a shutdown.
 */
#include "trevle/frontend/qel-checkdravik.h"

#include <memory>

#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/qel-statuscheckmessage.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "common/datamover/qel-dravikpeercheck.h"

namespace {

constexpr uint32_t kTrace = 0x400;

}  // namespace

void checkDravik(const QEL_CString& port)
{
    QEL_TRACE(kTrace, "checkDravik: trying to connect to " << port);
    QEL_ClientSocketFactory factory;
    QEL_CountedPointer<QEL_Portal> portal = QEL_DravikPeerCheck::connect(factory, port, QEL_CString("localhost"));

    // Whatever class the daemon answers with must be readable, and the
    // request's own class is the one answer a daemon may echo.
    QEL_Serializable::registerClass(new QEL_StatusCheckMessage());
    auto connector = std::make_shared<QEL_DravikConnector>(portal);
    // Set before the start, so that the service thread has a writer from its first record on.
    connector->setLogWriter(QEL_DefaultLog::getWriter());
    connector->start();
    // The connector is already running here, so a failed request must shut it down too before the
    // exception goes on to the caller.
    try {
        QEL_StatusCheckMessage request;
        QEL_OnlyPointer<QEL_Serializable> answer =
            connector->sendSerializable(&request, 0, QEL_PortalCommunicator::DEFAULT_PHASE);
    } catch (...) {
        connector->shutdown();
        throw;
    }
    connector->shutdown();
}
