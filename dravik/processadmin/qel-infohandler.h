#pragma once

#include <cstdint>
#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messagehandler.h"

// Hands a library client's information messages (239) to the association of
// the name it was given; whatever fails, the message is dropped.
//
// Threading: runs on its connection's service thread.
class QEL_InfoHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 239;

    QEL_InfoHandler();
    QEL_InfoHandler(const QEL_WString& name, const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_InfoHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

private:
    QEL_WString mName;
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
