#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-querycore.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {
class Session;
}

// A query over the management classes; the daemon checks its classes with
// it (the archive copy group stands in the response).
//
// Threading: one thread at a time, on a session used by that thread only.
// The caller keeps the session and the query record alive while the query
// exists.
class MC_Query {
public:
    // Begins the query (the record's version is set here); a failure raises
    // QEL_Brevik::Exception and no query exists.
    MC_Query(QEL_Brevik::Session* pSession, brvMCQueryRec* pQuery);
    MC_Query(const MC_Query&) = delete;
    MC_Query& operator=(const MC_Query&) = delete;
    // Ends the query, also before the last response was read.
    virtual ~MC_Query();

    // 2200 when a response record arrived (read it with response), 121 when
    // there are no more, 2 when nothing matched; other codes raise.
    uint16_t get_next();
    const brvMCResp& response() const { return mResponse; }
    uint32_t handle() const { return mCore.handle(); }
    void check_invariant() const { mCore.checkInvariant(); }

    // Fills a management-class query record: all classes, with details.
    static void buildQuery(brvMCQueryRec& record);

private:
    brvMCResp mResponse;
    QEL_Brevik::QueryCore mCore;
};
