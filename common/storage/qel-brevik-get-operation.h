#pragma once

#include "common/storage/qel-brevik-session.h"

namespace QEL_Brevik {

class GetData;

// The part every get operation shares: the get-data object that created it,
// whose API session it reads from.
class Get_Operation : public Session::Get_Operation {
public:
    explicit Get_Operation(GetData* pGetData);
    Get_Operation(const Get_Operation&) = delete;
    Get_Operation& operator=(const Get_Operation&) = delete;
    ~Get_Operation() override;

protected:
    GetData* mpGetData;  // not owned; outlives the operation
};

}  // namespace QEL_Brevik
