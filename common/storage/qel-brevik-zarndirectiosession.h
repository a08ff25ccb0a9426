#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-archive-operation.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/qel-brevik-zarntransaction.h"
#include "common/storage/qel-datablock.h"
#include "common/storage/session-description.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-barrier.h"

namespace QEL_Brevik {

// A session whose API session owns the data buffers: the pipeline's blocks
// for it are allocated in those buffers (QEL_ZarnDirectIoDataBlockAllocator,
// reached through the implementation's allocator properties), filled in
// place and handed to the API by the send, so no byte is copied between the
// pipeline and the API. It only stores: a restore is refused.
//
// The buffer count goes into a one-byte field of the API's init record; a
// count above 255 asks for 255 (and is traced), never for its low byte.
//
// Threading: as ZarnSession.
class ZarnDirectIoSession : public ZarnSession {
public:
    class ZarnDirectIoSessionImpl;
    class DirectIoTransaction;
    class DirectIoSendOperation;

    // The most buffers the API can be asked for.
    static constexpr int32_t kMaxBuffers = 255;

    ZarnDirectIoSession(const Session_Description& description, const QEL_FakeMode& fakeMode, int32_t bufferCount);
    ~ZarnDirectIoSession() noexcept(false) override;

    QEL_OnlyPointer<Transaction> createTransaction() override;
    // Refused: QEL_IllegalAccessException VQM9201E.
    QEL_OnlyPointer<GetData> createGetData(dsStruct64_t objectId) override;
    QEL_CountedPointer<SessionImpl> createSessionImpl() override;

    int32_t getBufferCount() const { return mBufferCount; }
    // What reaches the API's one-byte field: 0 to 255.
    static uint8_t apiBufferCount(int32_t bufferCount);

private:
    int32_t mBufferCount;
};

// The open API session with API-owned buffers. After the open its allocator
// properties hold one QEL_ZarnDirectIoDataBlockAllocator::Property that
// refers to it.
//
// Threading: as ZarnSessionImpl. The buffer calls of its blocks come from
// any pipeline thread; the API is set up for multithreaded use and no lock
// here serialises them.
class ZarnDirectIoSession::ZarnDirectIoSessionImpl : public ZarnSession::ZarnSessionImpl {
public:
    ZarnDirectIoSessionImpl(const QEL_WString& server, const QEL_FakeMode& fakeMode);
    ~ZarnDirectIoSessionImpl() noexcept(false) override;

    // Opens with the API-buffers flag and the buffer count (clamped to 255),
    // then puts the buffer property into the allocator properties.
    void init(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
              const QEL_WString& appType, const QEL_WString& optionFile, const QEL_WString& options,
              int32_t bufferCount);
};

// A transaction whose send operations hand API buffers over instead of
// copying (the stub operation of a simulated server stays as it is).
class ZarnDirectIoSession::DirectIoTransaction : public ZarnTransaction {
public:
    DirectIoTransaction(const QEL_CountedPointer<ZarnDirectIoSession>& pcSession,
                        QEL_OnlyPointer<QEL_Barrier>& pBarrier);

    QEL_OnlyPointer<Session::Send_Operation> createSendOperation(const QEL_WString& description,
                                                                 QEL_OnlyPointer<brvObjName>& objectName,
                                                                 Object_Attributes& attributes) override;
};

// Opens and closes the object as the archive operation does; a block is
// sent by handing its API buffer over (brvSendBufferData), after which the
// buffer is the API's whatever the answer.
class ZarnDirectIoSession::DirectIoSendOperation : public Archive_Operation {
public:
    using Archive_Operation::Archive_Operation;

    // The block must live in a buffer of this transaction's API session: a
    // plain block or one of another session raises VQM9201E, an error block
    // the API failure it carries. The block is released before the call
    // returns or throws; the API's code is returned unjudged.
    uint16_t send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock) override;
};

}  // namespace QEL_Brevik
