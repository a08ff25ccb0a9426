/*
 * Runs an active-backup query through a shared core: construction begins it, get_next fetches a
 * response, destruction ends it.
 */
#include "common/storage/abackup-query.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"

ABackup_Query::ABackup_Query(QEL_Brevik::Session* pSession, brvABackQueryRec* pQuery)
    : mCore(pSession, "ABackup_Query", &mResponse, sizeof mResponse)
{
    // The core was given this buffer's address and size, so it is cleared before the query begins.
    std::memset(&mResponse, 0, sizeof mResponse);
    pQuery->stVersion = BRV_ABACKQUERY_VERSION;
    mCore.begin(BRV_QUERY_ACTIVE_BACKUP, pQuery);
    mResponse.stVersion = BRV_ABACKRESP_VERSION;
    check_invariant();
}

ABackup_Query::~ABackup_Query()
{
    QEL_TRACE(ZARN_MIN, "~ABackup_Query()");
    mCore.end();
}

uint16_t ABackup_Query::get_next()
{
    return mCore.getNext(false);
}
