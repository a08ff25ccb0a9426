/*
 * Runs an archive query through a shared core and prepares its record. buildQuery comes first,
 * then the constructor begins the query, get_next fills mResponse, and the destructor ends it.
 */
#include "common/storage/archive-query.h"

#include <cstring>

#include "library/thread/qel-defaulttrace.h"

Archive_Query::Archive_Query(QEL_Brevik::Session* pSession, brvArchQueryRec* pQuery)
    : mCore(pSession, "Archive_Query", &mResponse, sizeof mResponse),
      mpQuery(pQuery)
{
    std::memset(&mResponse, 0, sizeof mResponse);
    pQuery->stVersion = BRV_ARCHQUERY_VERSION;
    mCore.begin(BRV_QUERY_ARCHIVE, pQuery);
    mResponse.stVersion = BRV_ARCHRESP_VERSION;
    check_invariant();
}

Archive_Query::~Archive_Query()
{
    mCore.end();
}

uint16_t Archive_Query::get_next()
{
    return mCore.getNext(false);
}

void Archive_Query::buildQuery(brvArchQueryRec& record, brvObjName* pName, const char* pDescription)
{
    // Static because the record keeps this pointer after the function has returned.
    static const char anyOwner[] = "";
    // Clearing first leaves every field not assigned below at zero.
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_ARCHQUERY_VERSION;
    record.objName = pName;
    record.owner = anyOwner;
    record.insDateLowerBound.year = 0;
    record.insDateUpperBound.year = BRV_YEAR_UNLIMITED;
    record.expDateLowerBound.year = 0;
    record.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
    record.descr = pDescription;
}
