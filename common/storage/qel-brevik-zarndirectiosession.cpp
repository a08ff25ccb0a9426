/*
 * Runs a storage session whose data blocks live in buffers owned by the API. createSessionImpl
 * opens the API session with a clamped buffer count, and init then publishes a block allocator
 * property through which the pipeline obtains those buffers. createTransaction builds transactions
 * whose send operations take the buffer handle out of a block and pass it to brvSendBufferData. In
 * the do-nothing simulation mode the inherited choice of send operation is used instead, and
 * restores are refused.
 */
#include "common/storage/qel-brevik-zarndirectiosession.h"

#include <cstring>

#include "common/storage/qel-brevik-stubfilesonlysend-operation.h"
#include "common/storage/qel-zarndirectiodatablockallocator.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

// ---- ZarnDirectIoSession ---------------------------------------------------

ZarnDirectIoSession::ZarnDirectIoSession(const Session_Description& description, const QEL_FakeMode& fakeMode,
                                         int32_t bufferCount)
    : ZarnSession(description, fakeMode),
      mBufferCount(bufferCount)
{}

ZarnDirectIoSession::~ZarnDirectIoSession() noexcept(false)
{
    QEL_TRACE(ZARN_MIN, "~ZarnDirectIoSession()");
}

// Narrows the configured count to the one-byte field without wrapping: 300 is above 255 and gives
// 255, 64 stays 64, and -1 gives 0.
uint8_t ZarnDirectIoSession::apiBufferCount(int32_t bufferCount)
{
    if (bufferCount > kMaxBuffers) {
        // The profile allows up to 4096; cutting to the low byte would ask
        // 256 for none at all and 300 for 44.
        QEL_TRACE(ZARN_MIN, "numBuff " << bufferCount << " above " << kMaxBuffers << "; asking for " << kMaxBuffers);
        return static_cast<uint8_t>(kMaxBuffers);
    }
    return bufferCount < 0 ? 0 : static_cast<uint8_t>(bufferCount);
}

QEL_OnlyPointer<Session::Transaction> ZarnDirectIoSession::createTransaction()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // A barrier left by a detached session moves to this transaction; the session keeps none, so a
    // later transaction does not receive the same one.
    QEL_OnlyPointer<QEL_Barrier> pBarrier = takePendingBarrier();
    return QEL_OnlyPointer<Transaction>(
        new DirectIoTransaction(QEL_CountedPointer<ZarnDirectIoSession>(this), pBarrier));
}

QEL_OnlyPointer<Session::GetData> ZarnDirectIoSession::createGetData(dsStruct64_t /*objectId*/)
{
    QEL_TRACE(ZARN_MIN, "a direct I/O session cannot restore");
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_CountedPointer<Session::SessionImpl> ZarnDirectIoSession::createSessionImpl()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    const Session_Description& description = getDescription();
    // The counted pointer owns the implementation before init runs, so an init that throws still
    // destroys it, and its base destructor ends a session the API had already opened.
    QEL_CountedPointer<ZarnDirectIoSessionImpl> pcImpl(
        new ZarnDirectIoSessionImpl(description.server(), fakeModeOfSession()));
    pcImpl->init(description.node(), description.owner(), description.password(), description.app_type(),
                 description.config(), description.options(), mBufferCount);
    // The second counted pointer is built from the raw pointer, which relies on the count being
    // kept in the object itself (QEL_ConcurrentObject).
    return QEL_CountedPointer<SessionImpl>(pcImpl.get());
}

// ---- ZarnDirectIoSessionImpl -----------------------------------------------

ZarnDirectIoSession::ZarnDirectIoSessionImpl::ZarnDirectIoSessionImpl(const QEL_WString& server,
                                                                      const QEL_FakeMode& fakeMode)
    : ZarnSessionImpl(server, fakeMode)
{}

ZarnDirectIoSession::ZarnDirectIoSessionImpl::~ZarnDirectIoSessionImpl() noexcept(false)
{
    // Tracing is all this level does; the API session is terminated by the base destructor, which
    // runs afterwards.
    QEL_TRACE(ZARN_MIN, "~ZarnDirectIoSessionImpl()");
    QEL_TRACE(ZARN_MIN, "mBrvInitCalled"
                            << "=" << (isInitCalled() ? 1 : 0));
}

void ZarnDirectIoSession::ZarnDirectIoSessionImpl::init(const QEL_WString& node, const QEL_WString& owner,
                                                        const QEL_WString& password, const QEL_WString& appType,
                                                        const QEL_WString& optionFile, const QEL_WString& options,
                                                        int32_t bufferCount)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "numBuff"
                            << "=" << bufferCount);
    // The 1 asks for API-owned buffers; ZarnSessionImpl::init passes 0 for both this and the
    // count.
    open(node, owner, password, appType, optionFile, options, 1, apiBufferCount(bufferCount),
         "\n*** ZarnDirectIoSession successfully initialized ***\n");
    // Added only after open has returned, so a session that failed to open never offers its
    // buffers to the allocators.
    getAllocatorProperties().insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
        new QEL_ZarnDirectIoDataBlockAllocator::Property(QEL_CountedPointer<ZarnDirectIoSessionImpl>(this))));
}

// ---- DirectIoTransaction ---------------------------------------------------

ZarnDirectIoSession::DirectIoTransaction::DirectIoTransaction(const QEL_CountedPointer<ZarnDirectIoSession>& pcSession,
                                                              QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : ZarnTransaction(QEL_CountedPointer<ZarnSession>(pcSession.get()), pBarrier)
{}

QEL_OnlyPointer<Session::Send_Operation> ZarnDirectIoSession::DirectIoTransaction::createSendOperation(
    const QEL_WString& description, QEL_OnlyPointer<brvObjName>& objectName, Object_Attributes& attributes)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // In do-nothing mode the base class chooses the operation, and no DirectIoSendOperation is
    // created to call brvSendBufferData.
    if (getSessionImpl().getFakeMode().isZarnDoNothing()) {
        return ZarnTransaction::createSendOperation(description, objectName, attributes);
    }
    return QEL_OnlyPointer<Session::Send_Operation>(
        new DirectIoSendOperation(this, description, objectName, attributes, barrierForSendOperation()));
}

// ---- DirectIoSendOperation -------------------------------------------------

uint16_t ZarnDirectIoSession::DirectIoSendOperation::send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock)
{
    // pBlock is released when this returns or throws; once its handle is
    // taken it gives nothing back to the API.
    const uint8_t bufferHandle = pBlock->takeBufferHandle(mpTransaction->getSessionImpl());
    brvSendBufIn in;
    brvSendBufOut out;
    std::memset(&in, 0, sizeof in);
    std::memset(&out, 0, sizeof out);
    in.stVersion = BRV_BUFFER_VERSION;
    in.sessHandle = handle();
    in.bufferHandle = bufferHandle;
    in.dataPtr = pBlock->getBuffer();
    in.numBytes = pBlock->getCapacity();
    out.stVersion = BRV_BUFFER_VERSION;
    QEL_TRACE(ZARN_MIN, "rc = brvSendBufferData( session = " << in.sessHandle << ", sendDataExIn.zarnBufferHandle = "
                                                             << static_cast<uint32_t>(bufferHandle) << ")");
    const int16_t rc = brvSendBufferData(&in, &out);
    QEL_TRACE(ZARN_MIN, "rc"
                            << "=" << rc);
    // The code keeps its 16 bits through the cast: -50 leaves as 65486, and casting back to
    // int16_t gives -50 again.
    return static_cast<uint16_t>(rc);
}

}  // namespace QEL_Brevik
