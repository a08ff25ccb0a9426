#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-serializablehandler.h"

// The data mover's answer to a restore's inquiry: the stored objects go to
// the planner and the restore supervisor, and the first restore messages
// go out, one session per server that can take one, pass after pass. An
// answer with stub keys is an incremental RMAN restore (one backup only, no
// other target).
//
// Threading: the run's connection thread.
class QEL_TrevleInquiredHandler : public QEL_SerializableHandler {
public:
    explicit QEL_TrevleInquiredHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~QEL_TrevleInquiredHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
