#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/qel-serializableclass.h"

// Hands out buffers in which one byte position (the offset) falls on a
// multiple of the alignment, for files read or written without system
// buffering: with offset 20 every payload starts on the boundary. The last
// allocator of a chain; it gets memory itself.
//
// Each buffer is carved from a larger heap allocation whose address is kept
// in the 8 bytes before the buffer (before the offset's remainder modulo 8),
// so freeBuffer needs nothing but the buffer's address. Alignments below 16,
// and offsets that are no multiple of 8, allocate 8 bytes more, so that the
// kept address stays inside the allocation.
//
// Threading: no state changes after construction; any thread may allocate
// and free.
class QEL_AlignedDataBlockAllocator : public QEL_DataBlockAllocator {
public:
    class Property;

    explicit QEL_AlignedDataBlockAllocator(const Property& property);
    QEL_AlignedDataBlockAllocator(const QEL_AlignedDataBlockAllocator&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_AlignedDataBlockAllocator& operator=(const QEL_AlignedDataBlockAllocator& other);
    ~QEL_AlignedDataBlockAllocator() noexcept(false) override;

    // QEL_OutOfMemoryException VQM9213E when the heap gives nothing.
    char* allocateBuffer(uint32_t size) override;
    // Frees the whole allocation; null does nothing.
    void freeBuffer(char* buffer) override;

    uint64_t getAlignment() const { return mAlignment; }
    uint64_t getOffset() const { return mOffset; }

private:
    uint64_t mAlignment;
    uint64_t mOffset;
    uint64_t mOffsetMod8;
};

// The wish for aligned buffers: a power of two and the byte position that
// must fall on it. Not serialisable beyond its base part.
class QEL_AlignedDataBlockAllocator::Property
    : public QEL_SerializableClass<QEL_AlignedDataBlockAllocator::Property, QEL_DataBlockAllocator::Property> {
public:
    static constexpr const char16_t* kClassName = u"QEL_AlignedDataBlockAllocator::Property";

    // An alignment that is no power of two raises VQM9206E (alignment, "2^n").
    Property(uint64_t alignment, uint64_t offset);
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    // The base part, then VQM9201E.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // Offsets must be equal (else VQM2029E, VQM2030X); the larger alignment
    // is kept.
    void mergeData(const QEL_DataBlockAllocator::Property& other) override;
    // Only a plain property may be left after it (VQM2033E otherwise).
    QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance(PropertyTable& rest) override;
    QEL_WString getDescription() const override;

    uint64_t getAlignment() const { return mAlignment; }
    uint64_t getOffset() const { return mOffset; }

private:
    uint64_t mAlignment;
    uint64_t mOffset;
};
