#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/communication/qel-messagehandler.h"

// A library client's failed session (Backup_Err 207, Restore_Err 211,
// Inquire_Err 215): the association that sent the request of the reply's
// handle hears of it; a handle no association sent gets VQM1022E to the
// peer's log and ends the connection.
//
// Threading: runs on its connection's service thread.
class QEL_SessionErrorHandler : public QEL_MessageHandler {
public:
    QEL_SessionErrorHandler();
    QEL_SessionErrorHandler(int32_t number, const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_SessionErrorHandler() override;
    // Another number than the three raises QEL_IllegalStateException VQM9211E.
    int32_t handle(QEL_MessageBlock& block) override;

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
