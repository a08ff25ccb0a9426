/*
 * Sets up a transaction that is not yet live, copying the operation limit from the session
 * implementation, which must be non-null.
 */
#include "common/storage/qel-brevik-transaction.h"

namespace QEL_Brevik {

Transaction::Transaction(const QEL_CountedPointer<Session::SessionImpl>& pcImpl)
    : mpcImpl(pcImpl),
      mpImpl(pcImpl.get()),
      mLive(false),
      mOperations(0),
      mMaxOperations(static_cast<int32_t>(pcImpl->getMaxObjPerTxn()))
{}

Transaction::~Transaction() = default;

}  // namespace QEL_Brevik
