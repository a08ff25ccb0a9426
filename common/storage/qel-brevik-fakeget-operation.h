#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-get-operation.h"

namespace QEL_Brevik {

// The get operation of the simulated restore: the buffer was prepared by the
// simulation allocator with a block header; a payload length of 0 in it ends
// the object.
class FakeGet_Operation : public Get_Operation {
public:
    explicit FakeGet_Operation(GetData* pGetData);
    ~FakeGet_Operation() override;

    // 2200 with the record untouched while the header's payload length is
    // not 0; otherwise 121 with 0 bytes.
    uint16_t receive_block(brvDataBlk* pBlock) override;
};

}  // namespace QEL_Brevik
