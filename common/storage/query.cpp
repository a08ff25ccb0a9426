/*
 * Looks up archived or backed-up objects in the session's filespace and appends one entry per hit
 * to the caller's list. Both functions build an object name, fill a query record from it, and then
 * fetch responses as long as get_next returns BRV_RC_MORE_DATA. The list is not cleared first, so
 * results of several calls add up.
 */
#include "common/storage/query.h"

#include "common/storage/archive-query.h"
#include "common/storage/backup-query.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-session.h"
#include "library/base/qel-autochararray.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

int32_t query_archive_files(Session& session, QueryResultList& result, const QEL_WString& name,
                            const QEL_WString& description)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "QEL_Brevik::query_archive_files(session,result,name,descr)");
    // The name, the description text and the record are declared before the query, so they outlive
    // it and the raw pointers passed on stay valid through the loop.
    QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), name, 1);
    const auto_char_array descriptionText(description);
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), descriptionText.get());
    Archive_Query query(&session, &record);
    while (query.get_next() == BRV_RC_MORE_DATA) {
        const brvArchResp& response = query.response();
        // The id is two 32-bit halves: hi 1 and lo 5 are traced as 1*4*1024^3+5, which is
        // 4294967301.
        QEL_TRACE(ZARN_MIN, "query.response().objId"
                                << "="
                                << "[dsStruct64_t=" << response.objId.hi << "*4*1024^3+" << response.objId.lo << "]");
        QEL_TRACE(ZARN_MIN, "query.response().objName.ll"
                                << "=" << response.objName.ll);
        QEL_TRACE(ZARN_MIN, "query.response().descr"
                                << "=" << response.descr);
        result.append(dsStruct64_t{response.objId.hi, response.objId.lo}, QEL_WString(response.objName.ll),
                      QEL_WString(response.descr), QEL_WString("0"));
    }
    // The return value does not tell the number of hits; a query without a match also returns 0
    // and leaves the list as it was.
    return 0;
}

int32_t query_backup_files(Session& session, QueryResultList& result, const QEL_WString& savename)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "QEL_Brevik::query_backup_files(session,objlist,savename)");
    QEL_OnlyPointer<brvObjName> pName =
        new_object_name(session.getFilespaceName(), QEL_WString(), savename, BRV_OBJTYPE_ANY);
    brvBackQueryRec record;
    Backup_Query::buildQuery(record, pName.get());
    Backup_Query query(&session, &record);
    while (query.get_next() == BRV_RC_MORE_DATA) {
        const brvBackResp& response = query.response();
        QEL_TRACE(ZARN_MIN, "query.response().objName.ll"
                                << "=" << response.objName.ll);
        // Only the name comes from the response here; the id is zero and both texts are "0", so a
        // caller cannot identify a backup object by its id.
        result.append(dsStruct64_t{0, 0}, QEL_WString(response.objName.ll), QEL_WString("0"), QEL_WString("0"));
    }
    return 0;
}

}  // namespace QEL_Brevik
