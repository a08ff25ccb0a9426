#include "common/storage/fs-query.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"

FS_Query::FS_Query(QEL_Brevik::Session* pSession, brvFSQueryRec* pQuery)
    : mCore(pSession, "FS_Query", &mResponse, sizeof mResponse)
{
    std::memset(&mResponse, 0, sizeof mResponse);
    pQuery->stVersion = BRV_FSQUERY_VERSION;
    mCore.begin(BRV_QUERY_FILESPACE, pQuery);
    mResponse.stVersion = BRV_FSRESP_VERSION;
    check_invariant();
}

FS_Query::~FS_Query()
{
    QEL_TRACE(ZARN_MIN, "~FS_Query()");
    mCore.end();
}

uint16_t FS_Query::get_next()
{
    return mCore.getNext(false);
}
