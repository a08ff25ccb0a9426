/*
 * Decides from a data source's own retry count whether it is read again; the limit is fixed when
 * the handler is made.
 */
#include "dravik/handlers/qel-trevlerestoreretryhandler.h"

#include "dravik/restore/qel-datasource.h"
#include "library/thread/qel-defaulttrace.h"

QEL_TrevleRestoreRetryHandler::QEL_TrevleRestoreRetryHandler(const QEL_CountedPointer<Para>& pcPlanner,
                                                             int32_t maxRetries)
    : mMaxRetries(maxRetries),
      mPlanner(pcPlanner->getWeakReference())
{
    QEL_TRACE(DRAVIK_MIN, "mMaxRetries=" << mMaxRetries);
}

QEL_TrevleRestoreRetryHandler::~QEL_TrevleRestoreRetryHandler() = default;

int32_t QEL_TrevleRestoreRetryHandler::checkRetry(QEL_DataSource* pSource, int32_t /*status*/,
                                                  QEL_RestoreSupervisor& /*supervisor*/)
{
    const int32_t retries = pSource->incrementRetryCount();
    QEL_TRACE(DRAVIK_MIN, "retries=" << retries << " mMaxRetries=" << mMaxRetries);
    // The limit itself is still allowed: with mMaxRetries at 2, a count of 2 gives REUSE_NOW and 3
    // gives REUSE_NEVER.
    return mMaxRetries < retries ? REUSE_NEVER : REUSE_NOW;
}
