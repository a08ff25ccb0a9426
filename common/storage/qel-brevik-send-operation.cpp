/*
 * Keeps the transaction pointer for the send operations derived from it, and traces their
 * construction and destruction.
 */
#include "common/storage/qel-brevik-send-operation.h"

#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

Send_Operation::Send_Operation(ZarnTransaction* pTransaction) : mpTransaction(pTransaction)
{
    QEL_TRACE(ZARN_MIN, "Send_Operation(transaction)");
}

Send_Operation::~Send_Operation()
{
    QEL_TRACE(ZARN_MIN, "~Send_Operation()");
}

}  // namespace QEL_Brevik
