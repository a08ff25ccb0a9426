#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-get-operation.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-barrier.h"
#include "library/util/qel-struct64.h"

namespace QEL_Brevik {

class ZarnSession;

// Reads one archived object through the storage API into the pipeline's
// buffers. Each buffer receives one stored record: the 20-byte block header
// (magic 123450000, mux index, payload length, sequence) and the payload
// area, as long as the buffer.
//
// After any read failure of the API the session's API implementation is
// detached, so that the partly read API session is not used again.
//
// Threading: used by the one thread of its storage task; construction may
// block at the barrier until an earlier API session of the same session has
// terminated.
class Retrieve_Operation : public Get_Operation {
public:
    // The block header's magic, its length, and where the payload length
    // stands in it.
    static constexpr int32_t kBlockMagic = 123450000;
    static constexpr uint32_t kHeaderLength = 20;
    static constexpr uint32_t kPayloadLengthOffset = 8;

    // brvGetObj for the object; 2200 and 121 are success. The barrier is
    // released in every case. Other codes raise QEL_Brevik::Exception.
    Retrieve_Operation(GetData* pGetData, dsStruct64_t objectId, const QEL_CountedPointer<ZarnSession>& pcSession,
                       QEL_OnlyPointer<QEL_Barrier>& pBarrier);
    ~Retrieve_Operation() override;

    // brvGetData until the buffer is full (2200) or the object ends (121).
    // On return the record describes the last call. API codes other than 2200
    // and 121, and a more-data answer that delivers nothing, raise
    // QEL_Brevik::Exception. A record that arrived (any bytes at all) must
    // hold a whole header with the magic, a payload length within the
    // buffer, and at least its header and payload; otherwise QEL_Exception
    // VQM5010E.
    uint16_t receive_block(brvDataBlk* pBlock) override;

private:
    [[noreturn]] void failRead(int16_t rc, const char* pExplanation);
    uint32_t handle() const;

    QEL_CountedPointer<ZarnSession> mpcSession;
};

}  // namespace QEL_Brevik
