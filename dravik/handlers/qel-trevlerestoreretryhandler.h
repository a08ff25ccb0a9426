#pragma once

#include <cstdint>

#include "dravik/planner/para.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-weakreference.h"

// Whether a data source that failed is read again: at once while its
// retries stay within the profile's RETRY, never after.
//
// Threading: under the supervisor's lock.
class QEL_TrevleRestoreRetryHandler : public QEL_RestoreSupervisor::RetryHandler {
public:
    QEL_TrevleRestoreRetryHandler(const QEL_CountedPointer<Para>& pcPlanner, int32_t maxRetries);
    ~QEL_TrevleRestoreRetryHandler() override;

    bool isRetryAllowed() override { return true; }
    int32_t checkRetry(QEL_DataSource* pSource, int32_t status, QEL_RestoreSupervisor& supervisor) override;

private:
    int32_t mMaxRetries;
    QEL_WeakReference mPlanner;
};
