#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "library/base/qel-countedpointer.h"

namespace QEL_Brevik {

// The part every transaction shares: the API session it runs on, whether a
// server transaction is open, and the count of operations against the
// server's limit per transaction.
//
// Threading: one thread at a time (the storage task calls it under its own
// lock).
class Transaction : public Session::Transaction {
public:
    ~Transaction() override;

    bool isLive() const { return mLive; }
    int32_t getOperations() const { return mOperations; }
    int32_t getMaxOperations() const { return mMaxOperations; }

protected:
    // Takes the limit from the implementation's session information.
    explicit Transaction(const QEL_CountedPointer<Session::SessionImpl>& pcImpl);

    QEL_CountedPointer<Session::SessionImpl> mpcImpl;  // held for the transaction's life
    Session::SessionImpl* mpImpl;                      // the same object, for the calls
    bool mLive;
    int32_t mOperations;
    int32_t mMaxOperations;
};

}  // namespace QEL_Brevik
