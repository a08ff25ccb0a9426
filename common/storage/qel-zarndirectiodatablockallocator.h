#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-zarndirectiosession.h"
#include "common/storage/qel-datablock.h"
#include "common/storage/qel-datablockallocator.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-weakreference.h"

// Hands out blocks that live in the API buffers of one direct-I/O session:
// each block is one brvRequestBuffer, and exactly one of brvSendBufferData
// (through the direct-I/O send) and brvReleaseBuffer (when the block goes
// unsent) follows for it. The end of a chain; made only by its property.
//
// When the API has no buffer to give, the allocation still succeeds with an
// error block of heap memory that carries the API's failure; the send of that
// block raises it, so the failure reaches the storage task with its text.
// With more blocks in flight than buffers the producer waits inside
// brvRequestBuffer for one to come back, so the buffers bound the memory of
// the stream.
//
// Threading: the allocator does not change after construction; blocks are
// made on the producer's thread and destroyed or sent on any other. Each
// buffer block holds a counted reference to its session implementation, so
// the API session does not end while one of its buffers is in the pipeline.
class QEL_ZarnDirectIoDataBlockAllocator : public QEL_DataBlockAllocator {
public:
    class DataBlock;
    class Property;
    using SessionImpl = QEL_Brevik::ZarnDirectIoSession::ZarnDirectIoSessionImpl;

    QEL_ZarnDirectIoDataBlockAllocator(const QEL_ZarnDirectIoDataBlockAllocator&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnDirectIoDataBlockAllocator& operator=(const QEL_ZarnDirectIoDataBlockAllocator& other);
    ~QEL_ZarnDirectIoDataBlockAllocator() noexcept(false) override;

    // A block in an API buffer, or an error block when the API gives none.
    // A buffer shorter than size is given back and refused with
    // QEL_ZarnException VQM5018E; an allocator whose session was gone when it
    // was made raises QEL_NullPointerException VQM9203E.
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override;
    // Memory comes from the API only: both raise VQM9201E.
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;

private:
    friend class Property;
    explicit QEL_ZarnDirectIoDataBlockAllocator(const QEL_CountedPointer<SessionImpl>& pcSession);

    QEL_CountedPointer<SessionImpl> mpcSession;  // empty when the session was gone
};

// A block over one API buffer (buffer block), or a heap block that carries the
// API's refusal to give one (error block).
//
// Threading: one holder at a time, as every block.
class QEL_ZarnDirectIoDataBlockAllocator::DataBlock : public QEL_DataBlock {
public:
    // A buffer block: the API's buffer, the requested size as its length.
    DataBlock(char* buffer, uint32_t size, uint8_t bufferHandle, const QEL_CountedPointer<SessionImpl>& pcSession);
    // An error block of the requested size.
    DataBlock(uint32_t size, const QEL_Brevik::Exception& error);
    // Gives a buffer that is still its own back (brvReleaseBuffer); failures
    // are traced only.
    ~DataBlock() override;

    // The buffer's handle, when the block lives in a buffer of that session;
    // the block no longer owns the buffer afterwards. An error block raises
    // its failure, any other block VQM9201E.
    uint8_t takeBufferHandle(QEL_Brevik::Session::SessionImpl& session) override;

    bool ownsBuffer() const { return mpcSession.get() != nullptr; }
    uint8_t getBufferHandle() const { return mBufferHandle; }

private:
    QEL_CountedPointer<SessionImpl> mpcSession;      // empty once handed over, and in an error block
    QEL_OnlyPointer<QEL_Brevik::Exception> mpError;  // error block only
    uint8_t mBufferHandle;                           // BRV_NO_BUFFER_HANDLE in an error block
};

// The wish of a direct-I/O session for its allocator in every chain that
// feeds it. It ends a chain (only a plain property may stay after it), one
// chain serves one session (two sessions' properties do not merge), and it
// cannot be serialised: it refers to a live session.
//
// Threading: a property belongs to the table that holds it; it observes the
// session only through a weak reference.
class QEL_ZarnDirectIoDataBlockAllocator::Property
    : public QEL_SerializableClass<QEL_ZarnDirectIoDataBlockAllocator::Property, QEL_DataBlockAllocator::Property> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ZarnDirectIoDataBlockAllocator::Property";

    explicit Property(const QEL_CountedPointer<SessionImpl>& pcSession);
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    // The base part, then VQM9201E.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // Another class, or the property of another session: VQM9206E.
    void mergeData(const QEL_DataBlockAllocator::Property& other) override;
    // Anything but one plain property left after it: VQM2033E.
    QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance(PropertyTable& rest) override;
    // VQM2036X with the session's API handle.
    QEL_WString getDescription() const override;

    // The session while it lives, else empty.
    QEL_CountedPointer<SessionImpl> getSession() const;

private:
    QEL_WeakReference mSession;
};
