/*
 * Hands out data blocks whose memory is a buffer lent by the storage API to one session.
 * createDataBlock requests the buffer and wraps it in a DataBlock, which gives it back in its
 * destructor unless takeBufferHandle has passed the handle to the session before. A failed request
 * gives a block of ordinary memory that carries the error until its handle is asked for. Allocator
 * and blocks share the session through counted pointers, while a Property keeps just a weak
 * reference and makes an allocator from it.
 */
#include "common/storage/qel-zarndirectiodatablockallocator.h"

#include <cstring>
#include <string>

#include "common/storage/qel-zarnexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
const char16_t* const kPlainPropertyName = u"QEL_DataBlockAllocator::Property";
constexpr uint32_t kTraceMask = 0x400;

using SessionImpl = QEL_ZarnDirectIoDataBlockAllocator::SessionImpl;

// Answers 0 for a null pointer, so that messages and descriptions can be built without a session.
uint32_t handleOf(const QEL_CountedPointer<SessionImpl>& pcSession)
{
    return pcSession.get() == nullptr ? 0 : pcSession->getHandle();
}

QEL_WString handleText(const QEL_CountedPointer<SessionImpl>& pcSession)
{
    return QEL_WString(std::to_string(handleOf(pcSession)).c_str());
}

// Gives an API buffer back; what brvReleaseBuffer answers does not matter to
// the caller, which no longer holds the buffer either way.
void releaseBuffer(SessionImpl& session, uint8_t bufferHandle, char* buffer)
{
    brvRelBufIn in;
    brvRelBufOut out;
    // Both records start from zeros, so a field not set here reaches the API as zero and not as
    // stack contents.
    std::memset(&in, 0, sizeof in);
    std::memset(&out, 0, sizeof out);
    in.stVersion = BRV_BUFFER_VERSION;
    in.sessHandle = session.getHandle();
    in.bufferHandle = bufferHandle;
    in.dataPtr = buffer;
    out.stVersion = BRV_BUFFER_VERSION;
    QEL_TRACE(ZARN_MIN, "brvReleaseBuffer(session=" << in.sessHandle << ", zarnBufferHandle="
                                                    << static_cast<uint32_t>(bufferHandle) << ")");
    const int16_t rc = brvReleaseBuffer(&in, &out);
    QEL_TRACE(ZARN_MIN, "rc"
                            << "=" << rc);
}
}  // namespace

// ---- allocator -------------------------------------------------------------

QEL_ZarnDirectIoDataBlockAllocator::QEL_ZarnDirectIoDataBlockAllocator(const QEL_CountedPointer<SessionImpl>& pcSession)
    : QEL_DataBlockAllocator(),
      mpcSession(pcSession)
{}

QEL_ZarnDirectIoDataBlockAllocator& QEL_ZarnDirectIoDataBlockAllocator::operator=(
    const QEL_ZarnDirectIoDataBlockAllocator& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnDirectIoDataBlockAllocator::~QEL_ZarnDirectIoDataBlockAllocator() noexcept(false)
{
    QEL_TRACE(ZARN_MIN, "~QEL_ZarnDirectIoDataBlockAllocator()");
}

// Ends in one of three ways: a block on an API buffer, a block on ordinary memory holding the
// request's error, or an exception when there is no session or the buffer is too short.
QEL_OnlyPointer<QEL_DataBlock> QEL_ZarnDirectIoDataBlockAllocator::createDataBlock(uint32_t size)
{
    if (mpcSession.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    brvReqBufIn in;
    brvReqBufOut out;
    std::memset(&in, 0, sizeof in);
    std::memset(&out, 0, sizeof out);
    in.stVersion = BRV_BUFFER_VERSION;
    in.sessHandle = mpcSession->getHandle();
    out.stVersion = BRV_BUFFER_VERSION;
    QEL_TRACE(ZARN_MIN, "brvRequestBuffer():session=" << in.sessHandle);
    const int16_t rc = brvRequestBuffer(&in, &out);
    if (rc != BRV_RC_OK) {
        QEL_TRACE(ZARN_MIN, "brvRequestBuffer failed for session " << in.sessHandle << " with rc=" << rc);
        // The failure is not thrown here. The caller gets a block of the wanted size that it can
        // fill as usual, and the stored error comes out when takeBufferHandle is called on it.
        const QEL_Brevik::Exception error(QEL_Brevik::MsgText(in.sessHandle, rc), rc);
        return QEL_OnlyPointer<QEL_DataBlock>(new DataBlock(size, error));
    }
    // The request names no size, so the length can be checked only afterwards. With size 300000
    // and a bufferLen of 262144 the buffer is refused; a longer buffer is accepted and the block
    // uses its first size bytes.
    if (out.bufferLen < size) {
        // The rejected buffer goes back at once: nothing else would ever
        // release it, and the session would run out of buffers.
        releaseBuffer(*mpcSession, out.bufferHandle, out.dataPtr);
        throw QEL_ZarnException(QEL_MsgString(5018, "VQM5018E", out.bufferLen, size), 0);
    }
    // An API buffer holds what its last user left there.
    clearHeader(out.dataPtr, size);
    // The block gets the handle and the session along with the memory, since releaseBuffer needs
    // all three to give the buffer back.
    return QEL_OnlyPointer<QEL_DataBlock>(new DataBlock(out.dataPtr, size, out.bufferHandle, mpcSession));
}

// A bare pointer has no room for the buffer handle that a release needs, so this way of getting
// memory is closed and blocks come from createDataBlock.
char* QEL_ZarnDirectIoDataBlockAllocator::allocateBuffer(uint32_t /*size*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Closed like allocateBuffer: an API buffer goes back through releaseBuffer, which needs its
// handle and session.
void QEL_ZarnDirectIoDataBlockAllocator::freeBuffer(char* /*buffer*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// ---- blocks ----------------------------------------------------------------

QEL_ZarnDirectIoDataBlockAllocator::DataBlock::DataBlock(char* buffer, uint32_t size, uint8_t bufferHandle,
                                                         const QEL_CountedPointer<SessionImpl>& pcSession)
    : QEL_DataBlock(buffer, size),
      mpcSession(pcSession),
      mpError(),
      mBufferHandle(bufferHandle)
{
    QEL_TRACE(ZARN_MIN, "QEL_ZarnDirectIoDataBlockAllocator::DataBlock::DataBlock("
                            << static_cast<uint32_t>(bufferHandle) << ")");
}

QEL_ZarnDirectIoDataBlockAllocator::DataBlock::DataBlock(uint32_t size, const QEL_Brevik::Exception& error)
    : QEL_DataBlock(size, QEL_CountedPointer<QEL_DataBlock::Allocator>(new QEL_DataBlockAllocator())),
      mpcSession(),
      mpError(new QEL_Brevik::Exception(error)),
      mBufferHandle(BRV_NO_BUFFER_HANDLE)
{
    // Such a block has memory from the plain allocator and no session, so its destructor leaves
    // the API alone and takeBufferHandle raises the stored error.
    QEL_TRACE(ZARN_MIN, "QEL_ZarnDirectIoDataBlockAllocator::DataBlock::DataBlock(EXCEPTION)");
}

QEL_ZarnDirectIoDataBlockAllocator::DataBlock::~DataBlock()
{
    // A set mpcSession means that this block still owes the API a buffer. It is null for an error
    // block and after takeBufferHandle, and releasing then would give back a buffer that the block
    // does not hold.
    if (mpcSession.get() == nullptr) {
        return;
    }
    // Nothing may leave this destructor, as a second exception during stack unwinding would end
    // the program. A failed release is therefore traced and dropped.
    try {
        QEL_TRACE(ZARN_MIN, "releasing buffer " << static_cast<uint32_t>(mBufferHandle));
        releaseBuffer(*mpcSession, mBufferHandle, getBuffer());
    } catch (const QEL_Exception& e) {
        QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

// Passes the duty to release the buffer from the block to the caller. It works once, and only for
// the session that the buffer was requested from, because a handle has meaning only within its
// session.
uint8_t QEL_ZarnDirectIoDataBlockAllocator::DataBlock::takeBufferHandle(QEL_Brevik::Session::SessionImpl& session)
{
    if (mpcSession.get() != nullptr && static_cast<QEL_Brevik::Session::SessionImpl*>(mpcSession.get()) == &session) {
        // Dropping the session marks the handle as given away: the destructor no longer releases
        // the buffer, and a second call falls through to the illegal access below.
        mpcSession = nullptr;
        return mBufferHandle;
    }
    // Here the error kept by createDataBlock reaches the user. A block without one was asked by a
    // foreign session or for the second time, and that is an illegal access.
    if (mpError.get() != nullptr) {
        mpError->raise();
    }
    raiseIllegalAccess(__FILE__, __LINE__);
}

// ---- property --------------------------------------------------------------

QEL_ZarnDirectIoDataBlockAllocator::Property::Property(const QEL_CountedPointer<SessionImpl>& pcSession)
    : QEL_SerializableClass(),
      mSession(pcSession->getWeakReference())
{}

// The copy refers to the same session, so mergeData accepts a property and its copy as equal.
QEL_ZarnDirectIoDataBlockAllocator::Property::Property(const Property& other)
    : QEL_SerializableClass(other),
      mSession(other.mSession)
{}

QEL_ZarnDirectIoDataBlockAllocator::Property& QEL_ZarnDirectIoDataBlockAllocator::Property::operator=(
    const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnDirectIoDataBlockAllocator::Property::~Property() = default;

// A property stands for a live session of this process, which cannot be written out, so the call
// ends in an exception after the base part is written. readObject refuses in the same way.
void QEL_ZarnDirectIoDataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    QEL_DataBlockAllocator::Property::writeObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_ZarnDirectIoDataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    QEL_DataBlockAllocator::Property::readObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Two properties fit together only when they refer to the same session, and then there is nothing
// to take over. Otherwise the exception names both handles, for example 3 and 7, as one allocator
// cannot serve two sessions.
void QEL_ZarnDirectIoDataBlockAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& other)
{
    QEL_TRACE(kTraceMask, "QEL_ZarnDirectIoDataBlockAllocator::Property::mergeData()");
    const Property& theirs = castFrom(other);
    if (theirs.mSession == mSession) {
        return;
    }
    throw QEL_IllegalParameterException(handleText(getSession()), handleText(theirs.getSession()), __FILE__, __LINE__);
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_ZarnDirectIoDataBlockAllocator::Property::createDefaultInstance(
    PropertyTable& rest)
{
    QEL_TRACE(kTraceMask, "QEL_ZarnDirectIoDataBlockAllocator::Property::createDefaultInstance()");
    const int32_t left = rest.entries();
    // An empty rest is accepted, and so is a single plain allocator property, which has no effect
    // here. One property of another kind, or two and more of whatever kind, are refused because
    // this allocator could not honour them.
    if (left > 1 || (left == 1 && !rest.hasProperty(QEL_WString(kPlainPropertyName)))) {
        throw IncompatiblePropertiesException(*this, rest);
    }
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_ZarnDirectIoDataBlockAllocator(getSession()));
}

QEL_WString QEL_ZarnDirectIoDataBlockAllocator::Property::getDescription() const
{
    return QEL_MsgString(2036, "VQM2036X", handleText(getSession()).data());
}

// Turns the weak reference into a counted one, so the session is held for as long as the caller
// keeps the result and not by the property itself.
QEL_CountedPointer<SessionImpl> QEL_ZarnDirectIoDataBlockAllocator::Property::getSession() const
{
    return QEL_CountedPointer<SessionImpl>(mSession);
}
