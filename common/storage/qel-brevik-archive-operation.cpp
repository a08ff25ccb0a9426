#include "common/storage/qel-brevik-archive-operation.h"

#include <cstring>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-zarntransaction.h"
#include "library/base/qel-autochararray.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

Archive_Operation::Archive_Operation(ZarnTransaction* pTransaction, const QEL_WString& description,
                                     QEL_OnlyPointer<brvObjName>& objectName, Object_Attributes& attributes,
                                     QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : Send_Operation(pTransaction)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_OnlyPointer<brvObjName> pName;
    pName = objectName;
    QEL_OnlyPointer<QEL_Barrier> pWait;
    pWait = pBarrier;

    bind_MC_archive(handle(), pName.get());

    const auto_char_array descriptionText(description);
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    send.descr = descriptionText.get();

    if (pWait.get() != nullptr) {
        QEL_TRACE(0x10040, "waiting to terminate previous session");
        pWait->wait();
        QEL_TRACE(0x10040, "continuing");
    }

    const int16_t rc =
        brvSendObj(handle(), BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, pName.get(), attributes.record(), nullptr);
    if (rc != BRV_RC_OK) {
        QEL_TRACE(ZARN_MIN, "rc_l"
                                << "=" << rc);
        throw Exception(handle(), rc);
    }
}

Archive_Operation::~Archive_Operation()
{
    try {
        const int16_t rc = brvEndSendObj(handle());
        if (rc != BRV_RC_OK) {
            QEL_TRACE(ZARN_MIN, "rc_l"
                                    << "=" << rc);
            traceMsgText(rc);
        }
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

uint32_t Archive_Operation::handle() const
{
    return mpTransaction->getSessionImpl().getHandle();
}

void Archive_Operation::traceMsgText(int16_t rc) const
{
    mpTransaction->getSessionImpl().traceMsgText(rc);
}

uint16_t Archive_Operation::send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock)
{
    // pBlock is released when this returns or throws.
    brvDataBlk block;
    std::memset(&block, 0, sizeof block);
    block.stVersion = BRV_DATABLK_VERSION;
    block.bufferPtr = pBlock->getBuffer();
    block.bufferLen = pBlock->getCapacity();
    block.numBytes = 0;
    for (;;) {
        const int16_t rc = brvSendData(handle(), &block);
        if (rc != BRV_RC_OK) {
            QEL_TRACE(ZARN_MIN, "Archive_Operation::send_block() rc=" << rc);
            traceMsgText(rc);
            return static_cast<uint16_t>(rc);
        }
        if (block.numBytes >= block.bufferLen) {
            return 0;
        }
        if (block.numBytes == 0) {
            QEL_TRACE(ZARN_MIN, "brvSendData took no bytes of " << block.bufferLen);
            throw Exception(QEL_CString("brvSendData answered success but took no bytes of the block."), rc);
        }
        block.bufferPtr += block.numBytes;
        block.bufferLen -= block.numBytes;
        block.numBytes = 0;
    }
}

}  // namespace QEL_Brevik
