#pragma once

#include <cstdint>

#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {

class Session;

// What the five query classes share: begin a query on a session, fetch one
// response record at a time into the owner's record, end the query. Each
// query class holds one and traces under its own name.
//
// Threading: one thread at a time, on a session used by that thread only.
class QueryCore {
public:
    // pName is the owner's class name for the trace ("Archive_Query").
    QueryCore(Session* pSession, const char* pName, void* pResponse, uint32_t responseSize);
    QueryCore(const QueryCore&) = delete;
    QueryCore& operator=(const QueryCore&) = delete;

    // brvBeginQuery; a non-zero code is traced with its API text and raised
    // as QEL_Brevik::Exception.
    void begin(uint32_t queryType, void* pQuery);
    // The queries the calling thread has begun (brvBeginQuery calls), so that
    // the queries an operation asks the server for can be counted exactly.
    static uint64_t begunOnThisThread();
    // 2200 (a response arrived), 121 (no more) or 2 (no match); a more-data
    // answer without bytes counts as 121; other codes raise.
    uint16_t getNext(bool traceCodeOnFailure);
    // brvEndQuery; a failure is traced only.
    void end();
    uint32_t handle() const;
    void checkInvariant() const;

private:
    Session* mpSession;  // not owned; kept alive by the caller
    const char* mpName;
    brvDataBlk mDataBlock;
};

}  // namespace QEL_Brevik
