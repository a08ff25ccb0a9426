#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-send-operation.h"
#include "common/storage/qel-datablock.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-barrier.h"

namespace QEL_Brevik {

// Stores one archive object with data: construction binds the name to its
// management class and opens the object (brvSendObj), send_block hands a
// block to the API until it has taken all of it, destruction closes the
// object (brvEndSendObj).
//
// Threading: used by the one thread of its storage task; construction may
// block at the barrier until an earlier API session of the same session has
// terminated.
class Archive_Operation : public Send_Operation {
public:
    // Takes the object name and the barrier (possibly empty) and releases
    // both before it returns. Failures raise QEL_Brevik::Exception; no object
    // is open then.
    Archive_Operation(ZarnTransaction* pTransaction, const QEL_WString& description,
                      QEL_OnlyPointer<brvObjName>& objectName, Object_Attributes& attributes,
                      QEL_OnlyPointer<QEL_Barrier>& pBarrier);
    // Closes the object; failures are traced only.
    ~Archive_Operation() override;

    // The API's code; 0 when the whole block was taken. The block is
    // released before the operation returns or throws. A call that answers 0
    // but takes no byte of what is left raises QEL_Brevik::Exception instead
    // of trying for ever.
    uint16_t send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock) override;

protected:
    uint32_t handle() const;
    void traceMsgText(int16_t rc) const;
};

}  // namespace QEL_Brevik
