#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-querycore.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {
class Session;
}

// A query over the archived objects: the lookups of stubs and multiplexed
// objects are built on it.
//
// Threading: one thread at a time, on a session used by that thread only.
// The caller keeps the session and the query record alive while the query
// exists.
class Archive_Query {
public:
    // Begins the query (the record's version is set here); a failure raises
    // QEL_Brevik::Exception and no query exists.
    Archive_Query(QEL_Brevik::Session* pSession, brvArchQueryRec* pQuery);
    Archive_Query(const Archive_Query&) = delete;
    Archive_Query& operator=(const Archive_Query&) = delete;
    // Ends the query, also before the last response was read.
    virtual ~Archive_Query();

    // 2200 when a response record arrived (read it with response), 121 when
    // there are no more, 2 when nothing matched; other codes raise.
    uint16_t get_next();
    const brvArchResp& response() const { return mResponse; }
    uint32_t handle() const { return mCore.handle(); }
    void check_invariant() const { mCore.checkInvariant(); }

    // Fills an archive query record: the name, any owner, no limits on the
    // insertion and expiration dates, the description pattern. The record
    // points to the name and the description, which the caller keeps.
    static void buildQuery(brvArchQueryRec& record, brvObjName* pName, const char* pDescription);

private:
    brvArchResp mResponse;
    QEL_Brevik::QueryCore mCore;
    brvArchQueryRec* mpQuery;  // not owned
};
