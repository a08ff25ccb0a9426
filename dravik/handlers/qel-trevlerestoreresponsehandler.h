#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/processadmin/qel-dravikmessagehandler.h"

// One restore message answered: the supervisor takes the results, the
// answering session gets its next message, and servers with room again get
// new sessions. The last answer ends the restore; answers after the stop
// are only counted.
//
// Threading: the run's connection thread.
class QEL_TrevleRestoreResponseHandler : public QEL_DravikMessageHandler {
public:
    QEL_TrevleRestoreResponseHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun,
                                     const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_TrevleRestoreResponseHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
