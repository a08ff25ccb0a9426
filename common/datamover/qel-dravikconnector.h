#pragma once

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"

// The client's one connection to the daemon. It is a portal communicator
// that reports how the connection failed in the program's log and then gives
// the connection up: a broken stream is reported (VQM2024E and the stream's
// own text) and left to the communicator; a message that no handler takes or
// whose handler failed (VQM2026E), and an answer that could not be sent
// (VQM2025E with the call stack), shut the connector down, so the daemon is
// unreachable for the rest of the run.
//
// Threading: as its base. handleError and handleConnectionFailure run on the
// service thread, onResponseFailure on the thread that was answering. The
// log writer is read under the communicator's state lock; the writers
// serialise their own output.
class QEL_DravikConnector : public QEL_PortalCommunicator {
public:
    // Over a connected portal; nothing is sent or started.
    explicit QEL_DravikConnector(const QEL_CountedPointer<QEL_Portal>& pcPortal);
    ~QEL_DravikConnector() override;

    void handleError(const QEL_Exception& exception, bool inHandler) override;
    void handleConnectionFailure(const QEL_Exception& exception) override;
    void onResponseFailure() override;
};
