#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-getdata.h"
#include "library/base/qel-countedpointer.h"

namespace QEL_Brevik {

// The restore of the simulation mode that leaves the server untouched: the
// same states as a real restore, no API call; its get operation reads the
// blocks the simulation allocator prepared.
class FakeGetData : public GetData {
public:
    FakeGetData(const QEL_CountedPointer<Session>& pcSession, dsStruct64_t objectId);
    ~FakeGetData() override;

    QEL_OnlyPointer<Session::Get_Operation> createGetOperation(dsStruct64_t objectId) override;
    uint16_t begin(dsStruct64_t objectId) override;
    uint16_t end();
};

}  // namespace QEL_Brevik
