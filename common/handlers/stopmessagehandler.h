#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagehandler.h"

// The end of an operation (message 111): every session still alive is
// aborted, the run's closing result lines are written, and Stop_OK (221)
// goes to the daemon, which then answers the init message.
//
// The process-wide function word of the operation lives here: the data mover
// sets it before each init message, the inquire and delete handlers read it.
//
// Threading: the connector's service thread. The function word has a lock of
// its own; the connector and data mover are observed.
class StopMessageHandler : public QEL_MessageHandler {
public:
    StopMessageHandler();
    StopMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    ~StopMessageHandler() override;

    // 0. A connector that is gone raises VQM9203E instead of the reply.
    int32_t handle(QEL_MessageBlock& block) override;

    static void setFunction(const QEL_WString& function);
    // VQM9203E before the first setFunction.
    static QEL_WString getFunction();

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
};
