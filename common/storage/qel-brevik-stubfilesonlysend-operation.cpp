/*
 * Stands in for an archive send operation while discarding the data: construction goes straight to
 * the archive base with the same arguments, and each block handed in is released and reported as
 * sent.
 */
#include "common/storage/qel-brevik-stubfilesonlysend-operation.h"

#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

StubFilesOnlySend_Operation::StubFilesOnlySend_Operation(ZarnTransaction* pTransaction, const QEL_WString& description,
                                                         QEL_OnlyPointer<brvObjName>& objectName,
                                                         Object_Attributes& attributes,
                                                         QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : Archive_Operation(pTransaction, description, objectName, attributes, pBarrier)
{}

StubFilesOnlySend_Operation::~StubFilesOnlySend_Operation() = default;

uint16_t StubFilesOnlySend_Operation::send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock)
{
    // Releases the block here rather than at the end of the call, so it is gone before the trace
    // is written.
    pBlock = nullptr;
    QEL_TRACE(ZARN_MIN, "StubFilesOnlySend_Operation::send_block()"
                            << " rc=" << 0);
    return 0;
}

}  // namespace QEL_Brevik
