#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagehandler.h"

// The daemon's request for a node password on one storage server (message
// 119). The password comes from the front end (the command line's entries
// or a prompt), is proved by one logon and goes back as Password_OK (235);
// a refused logon or a password the front end does not have becomes
// Password_Err (237). The node, when the request carries none, is the
// second word of the first NODE line of the server's option file.
//
// The password is a secret: it is never traced or logged here.
//
// Threading: the connector's service thread, which a console prompt blocks
// until the operator answers; the connector and data mover are observed.
class PasswordMessageHandler : public QEL_MessageHandler {
public:
    PasswordMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    ~PasswordMessageHandler() override;

    // 0; every failure is answered. A connector or data mover that is gone
    // raises VQM9203E.
    int32_t handle(QEL_MessageBlock& block) override;

    // The node of the option file "<directory of BRVI_CONFIG>/<stanza>.opt";
    // empty when it names none or cannot be read.
    static QEL_WString getNodeName(const QEL_WString& stanza);

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
};
