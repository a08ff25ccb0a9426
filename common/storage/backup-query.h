#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-querycore.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {
class Session;
}

// A query over the backed-up objects.
//
// Threading: one thread at a time, on a session used by that thread only.
// The caller keeps the session and the query record alive while the query
// exists.
class Backup_Query {
public:
    // Begins the query (the record's version is set here); a failure raises
    // QEL_Brevik::Exception and no query exists.
    Backup_Query(QEL_Brevik::Session* pSession, brvBackQueryRec* pQuery);
    Backup_Query(const Backup_Query&) = delete;
    Backup_Query& operator=(const Backup_Query&) = delete;
    // Ends the query, also before the last response was read.
    virtual ~Backup_Query();

    // 2200 when a response record arrived (read it with response), 121 when
    // there are no more, 2 when nothing matched; other codes raise.
    uint16_t get_next();
    const brvBackResp& response() const { return mResponse; }
    uint32_t handle() const { return mCore.handle(); }
    void check_invariant() const { mCore.checkInvariant(); }

    // Fills a backup query record: the name, any owner, any state, no
    // point-in-time date.
    static void buildQuery(brvBackQueryRec& record, brvObjName* pName);

private:
    brvBackResp mResponse;
    QEL_Brevik::QueryCore mCore;
};
