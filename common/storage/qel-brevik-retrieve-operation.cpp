/*
 * Restores one archived object, one stored record per buffer. The constructor waits for an earlier
 * API session to end and then asks the server for the object; after that, receive_block is called
 * until it returns 121. API failures go through failRead, which detaches the session's
 * implementation before it throws. A damaged record raises a different exception and leaves the
 * session attached.
 */
#include "common/storage/qel-brevik-retrieve-operation.h"

#include <cstring>
#include <sstream>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-getdata.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

namespace {

// A stored record is the block header and a payload area as long as the
// buffer; the header's payload length says how much of it is data. A record
// shorter than its header, or one whose payload length runs past the buffer
// or past the bytes received, would hand on bytes that were never restored,
// so it is refused here. The first four bytes are not looked at: a restore
// takes blocks whatever they hold.
void checkRecord(const char* pRecord, uint32_t capacity, uint64_t received)
{
    uint32_t payloadLength = 0;
    bool sound = received >= Retrieve_Operation::kHeaderLength && capacity >= Retrieve_Operation::kHeaderLength;
    if (sound) {
        std::memcpy(&payloadLength, pRecord + Retrieve_Operation::kPayloadLengthOffset, sizeof payloadLength);
        // The subtraction cannot wrap, because the capacity was tested above, and the sum is made
        // in 64 bits for the same reason. With a buffer of 100 bytes the payload may be at most
        // 80; a payload length of 50 needs at least 70 received bytes.
        sound = payloadLength <= capacity - Retrieve_Operation::kHeaderLength &&
                received >= uint64_t(Retrieve_Operation::kHeaderLength) + payloadLength;
    }
    if (sound) {
        return;
    }
    std::ostringstream text;
    text << "the restored record is damaged (" << received << " bytes received";
    // With fewer bytes than a header the length was never read, so it is left out of the text.
    if (received >= Retrieve_Operation::kHeaderLength) {
        text << ", payload length " << payloadLength;
    }
    text << ", buffer of " << capacity << " bytes)";
    QEL_TRACE(ZARN_MIN, text.str().c_str());
    throw QEL_Exception(QEL_MsgString(5010, "VQM5010E", text.str().c_str()));
}

}  // namespace

Retrieve_Operation::Retrieve_Operation(GetData* pGetData, dsStruct64_t objectId,
                                       const QEL_CountedPointer<ZarnSession>& pcSession,
                                       QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : Get_Operation(pGetData),
      mpcSession(pcSession)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // A local holder, so the barrier is let go on every way out, also when the wait or the request
    // throws.
    QEL_OnlyPointer<QEL_Barrier> pWait;
    pWait = pBarrier;
    QEL_TRACE(ZARN_MIN, "Retrieve_Operation(objId = [dsStruct64_t=" << objectId.hi << "*4*1024^3+" << objectId.lo
                                                                    << "], handle = " << handle() << ")");
    if (pWait.get() != nullptr) {
        QEL_TRACE(0x10040, "waiting to terminate previous session");
        pWait->wait();
    }
    brvUint64 id = {objectId.hi, objectId.lo};
    const int16_t rc = brvGetObj(handle(), &id, nullptr);
    if (rc != BRV_RC_MORE_DATA && rc != BRV_RC_FINISHED) {
        failRead(rc, nullptr);
    }
}

Retrieve_Operation::~Retrieve_Operation()
{
    QEL_TRACE(ZARN_MIN, "~Retrieve_Operation()");
}

uint32_t Retrieve_Operation::handle() const
{
    return mpGetData->getSessionImpl().getHandle();
}

void Retrieve_Operation::failRead(int16_t rc, const char* pExplanation)
{
    // Taken before the detach, so that the exception is built with the handle that failed.
    const uint32_t failedHandle = handle();
    QEL_TRACE(ZARN_MIN, "terminate current session");
    {
        // The inner block drops this reference before the throw. The session's next getSessionImpl
        // call then creates a fresh implementation.
        QEL_CountedPointer<Session::SessionImpl> pcDetached = mpcSession->unlinkSessionImpl();
    }
    // An explanation comes with a code that is a success in itself, so the API's text for that
    // code would not tell what went wrong.
    if (pExplanation != nullptr) {
        throw Exception(QEL_CString(pExplanation), rc);
    }
    throw Exception(failedHandle, rc);
}

uint16_t Retrieve_Operation::receive_block(brvDataBlk* pBlock)
{
    if (pBlock == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The loop moves bufferPtr and shrinks bufferLen, so the start and full size are kept for the
    // check of the whole record.
    const char* const pRecord = pBlock->bufferPtr;
    const uint32_t capacity = pBlock->bufferLen;
    uint64_t received = 0;
    int16_t rc = BRV_RC_OK;
    for (;;) {
        rc = brvGetData(handle(), pBlock);
        if (rc != BRV_RC_FINISHED && rc != BRV_RC_MORE_DATA) {
            failRead(rc, nullptr);
        }
        if (pBlock->numBytes > pBlock->bufferLen) {
            failRead(rc, "brvGetData delivered more bytes than the buffer holds.");
        }
        received += pBlock->numBytes;
        // The end of the object may leave the buffer partly filled. In a buffer of 100 bytes,
        // calls that deliver 60 and then 40 stop here at the second, since bufferLen is 40 by
        // then.
        if (rc == BRV_RC_FINISHED || pBlock->numBytes == pBlock->bufferLen) {
            break;
        }
        // Without this test, an API that keeps promising data but sends none would hold the loop
        // forever.
        if (pBlock->numBytes == 0) {
            failRead(rc, "brvGetData answered more data but delivered no bytes.");
        }
        pBlock->bufferPtr += pBlock->numBytes;
        pBlock->bufferLen -= pBlock->numBytes;
        pBlock->numBytes = 0;
    }
    // An object that ends without another byte is a normal end, so there is no header to check.
    if (received > 0) {
        checkRecord(pRecord, capacity, received);
    }
    return static_cast<uint16_t>(rc);
}

}  // namespace QEL_Brevik
