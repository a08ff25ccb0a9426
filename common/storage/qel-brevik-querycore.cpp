/*
 * Runs one server query for the class that owns it: begin starts it, repeated getNext calls fetch
 * response records, and end closes it. The constructor ties one data block to the owner's buffer,
 * so a record must be used or copied before the next getNext writes there again. Failures of begin
 * and getNext are raised as Exception, while end only traces them.
 */
#include "common/storage/qel-brevik-querycore.h"

#include <cstring>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

namespace {
thread_local uint64_t tBegun = 0;
}  // namespace

QueryCore::QueryCore(Session* pSession, const char* pName, void* pResponse, uint32_t responseSize)
    : mpSession(pSession),
      mpName(pName)
{
    std::memset(&mDataBlock, 0, sizeof mDataBlock);
    mDataBlock.stVersion = BRV_DATABLK_VERSION;
    mDataBlock.bufferLen = responseSize;
    mDataBlock.bufferPtr = static_cast<char*>(pResponse);
}

void QueryCore::begin(uint32_t queryType, void* pQuery)
{
    QEL_TRACE(ZARN_MIN, mpName << "(parent,query_data)");
    // Counted before the call, so a begin that fails is counted too.
    ++tBegun;
    const int16_t rc = brvBeginQuery(handle(), queryType, pQuery);
    if (rc != BRV_RC_OK) {
        mpSession->traceMsgText(rc);
        throw Exception(handle(), rc);
    }
}

uint64_t QueryCore::begunOnThisThread()
{
    return tBegun;
}

uint16_t QueryCore::getNext(bool traceCodeOnFailure)
{
    QEL_TRACE(ZARN_MIN, mpName << "::get_next()");
    checkInvariant();
    // Cleared so that a zero after the call means this call delivered nothing, not a count left by
    // the previous record.
    mDataBlock.numBytes = 0;
    const int16_t rc = brvGetNextQObj(handle(), &mDataBlock);
    QEL_TRACE(ZARN_MIN, "rc"
                            << "=" << rc);
    if (rc == BRV_RC_MORE_DATA && mDataBlock.numBytes == 0) {
        QEL_TRACE(ZARN_MIN, "brvGetNextQObj returned BRV_RC_MORE_DATA, but data_block.numBytes == 0 !?!");
        return BRV_RC_FINISHED;
    }
    if (rc == BRV_RC_MORE_DATA || rc == BRV_RC_FINISHED || rc == BRV_RC_NO_MATCH) {
        return static_cast<uint16_t>(rc);
    }
    if (traceCodeOnFailure) {
        QEL_TRACE(ZARN_MIN, "unexpected return code from brvGetNextQObj rc=" << rc);
    } else {
        QEL_TRACE(ZARN_MIN, "unexpected return code from brvGetNextQObj");
    }
    throw Exception(handle(), rc);
}

void QueryCore::end()
{
    // handle() can itself open an API session and throw, so it stands inside the try block too.
    try {
        const int16_t rc = brvEndQuery(handle());
        if (rc != BRV_RC_OK) {
            mpSession->traceMsgText(rc);
        }
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

uint32_t QueryCore::handle() const
{
    return mpSession->getHandle();
}

void QueryCore::checkInvariant() const
{
    QEL_TRACE(ZARN_MIN, mpName << "::check_invariant()");
}

}  // namespace QEL_Brevik
