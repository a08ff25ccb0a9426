#include "common/storage/qel-brevik-fakeget-operation.h"

#include <cstring>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"

namespace QEL_Brevik {

FakeGet_Operation::FakeGet_Operation(GetData* pGetData) : Get_Operation(pGetData) {}

FakeGet_Operation::~FakeGet_Operation() = default;

uint16_t FakeGet_Operation::receive_block(brvDataBlk* pBlock)
{
    if (pBlock == nullptr || pBlock->bufferPtr == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    uint32_t payloadLength = 0;
    std::memcpy(&payloadLength, pBlock->bufferPtr + 8, sizeof payloadLength);
    if (payloadLength != 0) {
        return BRV_RC_MORE_DATA;
    }
    pBlock->numBytes = 0;
    return BRV_RC_FINISHED;
}

}  // namespace QEL_Brevik
