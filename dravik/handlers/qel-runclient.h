#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/planner/para.h"

// The planner's way back to the client of a backup-interface run. The
// connection owns the run's handlers, which hold the planner, so the planner
// holds the connection weakly: a strong reference would keep connection,
// handlers and planner alive for ever once the client has gone (and the
// daemon "Busy"). Posting after the connection has gone raises VQM9203E.
//
// Threading: as the connection's posting; the peer's user is fixed.
class QEL_RunClient : public Para::Client {
public:
    explicit QEL_RunClient(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_RunClient() override;

    void postMessage(QEL_MessageBlock& message) override;
    void postSerializable(QEL_Serializable* pObject) override;
    uint32_t getPeerUid() const override { return mPeerUid; }

private:
    std::shared_ptr<QEL_VornProcessConnection> lock() const;

    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
    const uint32_t mPeerUid;
};
