#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-serializableclass.h"

// Fills each block a simulated file hands out with synthetic data that
// compresses to about the given rate: below 1 a share of values that have no
// zero unit followed by zeros, from 1 up alternating zero and non-zero units,
// which the coding makes larger. The data comes from two process-wide
// patterns of 10 MiB made once; each allocator walks them with an offset of
// its own. Reads stay inside the patterns: a block that needs more bytes
// than lie behind the offset wraps round to the start of the pattern.
//
// Threading: the patterns are made, and every new offset is drawn, under one
// process-wide mutex; afterwards the patterns are only read. An allocator is
// used by the one file service that built it.
class QEL_FakeCompressionDataBlockAllocator : public QEL_DataBlockAllocator {
public:
    class Property;

    static constexpr uint64_t kPatternLength = 10485760;

    QEL_FakeCompressionDataBlockAllocator(const Property& property,
                                          const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext);
    QEL_FakeCompressionDataBlockAllocator(const QEL_FakeCompressionDataBlockAllocator&) = delete;
    // Always VQM9201E, also for self-assignment.
    QEL_FakeCompressionDataBlockAllocator& operator=(const QEL_FakeCompressionDataBlockAllocator& other);
    ~QEL_FakeCompressionDataBlockAllocator() noexcept(false) override;

    // The next allocator's block with its payload filled; the header is not
    // touched, and a block of 20 bytes is returned as it is.
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override;
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;

    const QEL_CountedPointer<QEL_DataBlockAllocator>& getNext() const { return mpcNext; }

    double getRate() const { return mRate; }

private:
    // Copies n bytes of the pattern from the offset on, wrapping round.
    static void copyPattern(char* pOut, const unsigned char* pPattern, uint64_t offset, uint64_t n);
    // The offset moved so that n bytes fit behind it, on the granularity.
    uint64_t placeOffset(uint64_t n, uint64_t granularity) const;

    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
    double mRate;
    int32_t mAlgorithm;
    uint64_t mOffset;
    uint64_t mUnit;
    uint64_t mGranularity;
};

// The wish for synthetic data of that rate (compressed size / plain size)
// and compression algorithm.
class QEL_FakeCompressionDataBlockAllocator::Property
    : public QEL_SerializableClass<QEL_FakeCompressionDataBlockAllocator::Property,
                                   QEL_DataBlockAllocator::ChainableProperty> {
public:
    static constexpr const char16_t* kClassName = u"QEL_FakeCompressionDataBlockAllocator::Property";

    Property(double rate, int32_t algorithm);
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // A table holds one: always VQM2029E (VQM2035X).
    void mergeData(const QEL_DataBlockAllocator::Property& other) override;
    QEL_WString getDescription() const override;
    QEL_CountedPointer<QEL_DataBlockAllocator> createChainedInstance(
        const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext) override;
    // Only throttled or simulated-restore properties may be left after it.
    void checkSuccessors(PropertyTable& rest) override;

    double getRate() const { return mRate; }
    int32_t getAlgorithm() const { return mAlgorithm; }

private:
    double mRate;
    int32_t mAlgorithm;
};
