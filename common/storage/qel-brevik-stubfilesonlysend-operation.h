#pragma once

#include "common/storage/qel-brevik-archive-operation.h"

namespace QEL_Brevik {

// The object of a stub without data, for the simulation mode that leaves the
// server's data untouched: opened and closed like an archive object (with a
// size estimate of 0, set by the transaction), but every block is dropped.
class StubFilesOnlySend_Operation : public Archive_Operation {
public:
    StubFilesOnlySend_Operation(ZarnTransaction* pTransaction, const QEL_WString& description,
                                QEL_OnlyPointer<brvObjName>& objectName, Object_Attributes& attributes,
                                QEL_OnlyPointer<QEL_Barrier>& pBarrier);
    ~StubFilesOnlySend_Operation() override;

    // Releases the block; always 0, no API call.
    uint16_t send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock) override;
};

}  // namespace QEL_Brevik
