#pragma once

#include <memory>

#include "common/messages/qel-stubkey.h"
#include "dravik/handlers/qel-rmanincrementalresponsehandler.h"
#include "library/base/qel-list.h"

// The run's RMAN incremental restore: the request to the data mover, made
// from the stub objects its inquiry found, and the answer, whose return code
// ends the run.
//
// Threading: the run's connection thread.
class QEL_RMANIncrementalRestoreResponseHandler : public QEL_RMANIncrementalResponseHandler {
public:
    explicit QEL_RMANIncrementalRestoreResponseHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~QEL_RMANIncrementalRestoreResponseHandler() override;
    // Another class raises VQM9206E and leaves the run as it is.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

    // Sends the restore of the stubs' files up to their backup, with this
    // handler registered for the answer. RMAN restores one backup into the
    // files' own places: stubs of two backups raise QEL_Exception 7555, a
    // restore to another place 7556, before anything is sent.
    static void startRestore(const std::shared_ptr<QEL_TrevleRun>& pcRun, const QEL_List<QEL_StubKey>& stubs);
};
