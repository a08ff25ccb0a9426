#pragma once

#include <cstdint>

#include "dravik/planner/para.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-weakreference.h"

// What a backup-interface restore does with the supervisor's verdicts: the
// client's "#RESTORED ", "#NOTFOUND " and "#ERROR " lines (through the
// default log, which the connection's thread sends to its peer), the file
// states, and the error limit that ends the restore early.
//
// Life: owned by the supervisor; the planner is observed, so a planner that
// has gone makes every call fail with VQM9203E.
//
// Threading: under the supervisor's lock, on the thread of the connection
// whose reply drove it.
class QEL_TrevleRestoreOperationsHandler : public QEL_RestoreSupervisor::OperationsHandler {
public:
    // An error limit of -1 means none.
    QEL_TrevleRestoreOperationsHandler(const QEL_CountedPointer<Para>& pcPlanner, int32_t errorLimit);
    ~QEL_TrevleRestoreOperationsHandler() override;

    bool handleObjectRestored(const QEL_DataKey& dataKey, QEL_RestoreSupervisor& supervisor) override;
    // False once the error limit is reached.
    bool handleObjectFailed(const QEL_DataKey& dataKey, QEL_RestoreSupervisor& supervisor, int32_t reason) override;
    void handleObjectRetried(const QEL_DataKey& dataKey, int32_t retryCount,
                             QEL_RestoreSupervisor& supervisor) override;
    void handleDataSourceAbandoned(QEL_DataSource* pSource, QEL_RestoreSupervisor& supervisor) override;

private:
    QEL_CountedPointer<Para> lockPlanner() const;

    QEL_WeakReference mPlanner;
    int32_t mExitOnErrorCounter;
};
