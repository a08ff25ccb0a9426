#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"

// The success log of a storage session inside morsk: a backup session
// reports every object it stored (VQM0057I, with the mux key's text), a
// restore session the first object it read from (VQM0058I, with the backup
// id). The messages go to the default log on the session's thread, which
// carries the log file writer of the channel that started it.
//
// Threading: owned by the session manager and called on its threads, with
// the manager's tail list locked while it logs.
class QEL_SormiSessionSuccessLog : public QEL_DataMover::SessionSuccessLog {
public:
    QEL_SormiSessionSuccessLog(int32_t level, QEL_DataMover* pDataMover);
    ~QEL_SormiSessionSuccessLog() noexcept(false) override;

    // The session's report for a data key whose storage finished.
    void onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey) override;
    void reportDataKey(QEL_SessionManager& manager, const QEL_DataKey& dataKey);
};
