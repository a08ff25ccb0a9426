#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/communication/qel-messagehandler.h"

// The end of a library connection on the client's error (223): VQM1021E to
// the peer's log, the client's text to the local log, then the connection
// closes.
//
// Threading: runs on its connection's service thread.
class QEL_ErrorHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 223;

    QEL_ErrorHandler();
    explicit QEL_ErrorHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ErrorHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

private:
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
