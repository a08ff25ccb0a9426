/*
 * Runs a backup query through a shared core and prepares its record. After construction has begun
 * the query, each get_next may replace what response returns, so copy what must last.
 */
#include "common/storage/backup-query.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"

Backup_Query::Backup_Query(QEL_Brevik::Session* pSession, brvBackQueryRec* pQuery)
    : mCore(pSession, "Backup_Query", &mResponse, sizeof mResponse)
{
    std::memset(&mResponse, 0, sizeof mResponse);
    pQuery->stVersion = BRV_BACKQUERY_VERSION;
    mCore.begin(BRV_QUERY_BACKUP, pQuery);
    mResponse.stVersion = BRV_BACKRESP_VERSION;
    check_invariant();
}

Backup_Query::~Backup_Query()
{
    QEL_TRACE(ZARN_MIN, "~Backup_Query()");
    mCore.end();
}

uint16_t Backup_Query::get_next()
{
    return mCore.getNext(true);
}

void Backup_Query::buildQuery(brvBackQueryRec& record, brvObjName* pName)
{
    // Static because the record still points here after the return.
    static const char anyOwner[] = "";
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_BACKQUERY_VERSION;
    record.objName = pName;
    record.owner = anyOwner;
    record.objState = 255;
    record.pitDate.year = 0;
}
