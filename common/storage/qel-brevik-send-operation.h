#pragma once

#include "common/storage/qel-brevik-session.h"

namespace QEL_Brevik {

class ZarnTransaction;

// The part every send operation shares: the transaction that created it,
// through which it reaches the API session.
//
// Threading: used by the one thread of its storage task.
class Send_Operation : public Session::Send_Operation {
public:
    explicit Send_Operation(ZarnTransaction* pTransaction);
    Send_Operation(const Send_Operation&) = delete;
    Send_Operation& operator=(const Send_Operation&) = delete;
    ~Send_Operation() override;

protected:
    ZarnTransaction* mpTransaction;  // not owned; outlives the operation
};

}  // namespace QEL_Brevik
