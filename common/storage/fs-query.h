#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-querycore.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {
class Session;
}

// A query over the file spaces.
//
// Threading: one thread at a time, on a session used by that thread only.
// The caller keeps the session and the query record alive while the query
// exists.
class FS_Query {
public:
    // Begins the query (the record's version is set here); a failure raises
    // QEL_Brevik::Exception and no query exists.
    FS_Query(QEL_Brevik::Session* pSession, brvFSQueryRec* pQuery);
    FS_Query(const FS_Query&) = delete;
    FS_Query& operator=(const FS_Query&) = delete;
    // Ends the query, also before the last response was read.
    virtual ~FS_Query();

    // 2200 when a response record arrived (read it with response), 121 when
    // there are no more, 2 when nothing matched; other codes raise.
    uint16_t get_next();
    const brvFSResp& response() const { return mResponse; }
    uint32_t handle() const { return mCore.handle(); }
    void check_invariant() const { mCore.checkInvariant(); }

private:
    brvFSResp mResponse;
    QEL_Brevik::QueryCore mCore;
};
