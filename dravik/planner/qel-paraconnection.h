#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/planner/para.h"

// The planner's view of an accepted client connection: posting goes to the
// connection, and the client's user is the one the peer check found.
//
// Threading: as the connection's posting.
class QEL_ParaConnection : public Para::Client {
public:
    explicit QEL_ParaConnection(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ParaConnection() override;

    void postMessage(QEL_MessageBlock& message) override;
    void postSerializable(QEL_Serializable* pObject) override;
    uint32_t getPeerUid() const override;

private:
    std::shared_ptr<QEL_VornProcessConnection> mpcConnection;
};
