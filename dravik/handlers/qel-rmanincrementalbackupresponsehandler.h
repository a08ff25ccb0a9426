#pragma once

#include <memory>

#include "dravik/handlers/qel-rmanincrementalresponsehandler.h"

// The data mover's answer to the run's RMAN incremental backup: its return
// code ends the run.
//
// Threading: the run's connection thread.
class QEL_RMANIncrementalBackupResponseHandler : public QEL_RMANIncrementalResponseHandler {
public:
    explicit QEL_RMANIncrementalBackupResponseHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~QEL_RMANIncrementalBackupResponseHandler() override;
    // Another class raises VQM9206E and leaves the run as it is.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
};
