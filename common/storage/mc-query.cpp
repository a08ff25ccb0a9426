#include "common/storage/mc-query.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"

MC_Query::MC_Query(QEL_Brevik::Session* pSession, brvMCQueryRec* pQuery)
    : mCore(pSession, "MC_Query", &mResponse, sizeof mResponse)
{
    std::memset(&mResponse, 0, sizeof mResponse);
    pQuery->stVersion = BRV_MCQUERY_VERSION;
    mCore.begin(BRV_QUERY_MGMT_CLASS, pQuery);
    mResponse.stVersion = BRV_MCRESP_VERSION;
    check_invariant();
}

MC_Query::~MC_Query()
{
    QEL_TRACE(ZARN_MIN, "~MC_Query()");
    mCore.end();
}

uint16_t MC_Query::get_next()
{
    return mCore.getNext(false);
}

void MC_Query::buildQuery(brvMCQueryRec& record)
{
    static const char allClasses[] = "";
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_MCQUERY_VERSION;
    record.mcName = allClasses;
    record.mcDetail = 1;
}
