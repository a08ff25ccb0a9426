#pragma once

#include <cstdint>
#include <vector>

#include "common/messages/qel-fileinformationmessage.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-fakerestorealgorithm.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"

class QEL_CreationInfo;

// Stands in for the server on a simulated restore: the storage task takes
// its blocks from here instead of reading an object. Each block is laid out
// like a stored one (header with mux index, payload length and the stream's
// next sequence number; a valid compressed stream following each file's
// compression rate when the session is compressed), the mux stream of each
// block drawn at random as a multiplexed object interleaves them. Once every
// stream is used up, only header-only blocks come, which end the object.
//
// The draws use the standard library's rand, seeded with the time when the
// allocator is made; fixSeed makes runs repeatable for tests.
//
// Also keeps the process-wide file-information message that the daemon
// sends, from which the compression rates are read.
//
// Threading: no lock of its own; used by the one storage task that built it.
// The file-information slot has a process-wide lock.
class QEL_FakeRestoreDataBlockAllocator : public QEL_DataBlockAllocator {
public:
    class MuxElement;
    class Property;
    class FakeRestoreDataBlock;

    QEL_FakeRestoreDataBlockAllocator(const Property& property,
                                      const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext);
    QEL_FakeRestoreDataBlockAllocator(const QEL_FakeRestoreDataBlockAllocator&) = delete;
    // Always VQM9201E, also for self-assignment.
    QEL_FakeRestoreDataBlockAllocator& operator=(const QEL_FakeRestoreDataBlockAllocator& other);
    ~QEL_FakeRestoreDataBlockAllocator() noexcept(false) override;

    // The next generated block for a request of size bytes (header
    // included); VQM9203E without a generator (an unknown algorithm).
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override;
    // Blocks come from the next allocator: nothing here.
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;

    const QEL_CountedPointer<QEL_DataBlockAllocator>& getNext() const { return mpcNext; }

    // Keeps a copy of the message, in place of the one kept before.
    static void setFileInformation(const QEL_FileInformationMessage& message);
    // The kept record of the file (an empty message is made first when none
    // is kept).
    static QEL_FileInformationMessage::Info getFileInformation(const QEL_WString& fileName);
    // Test hook: seed rand with this value instead of the time (fixed) or
    // go back to the time.
    static void fixSeed(bool fixed, unsigned int seed = 1);
    // rand seeded as the allocators are.
    static void seedRandom();

private:
    std::vector<MuxElement> mMuxInformation;
    int32_t mAlgorithm;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
    QEL_OnlyPointer<QEL_FakeRestoreAlgorithm> mpGenerator;  // empty for an unknown algorithm
};

// One mux stream of the simulated object.
class QEL_FakeRestoreDataBlockAllocator::MuxElement {
public:
    MuxElement(uint64_t remaining = 0, uint64_t nextSequence = 0, uint64_t muxIndex = 0, float rate = 0.5f)
        : mRemaining(remaining),
          mNextSequence(nextSequence),
          mMuxIndex(muxIndex),
          mRate(rate)
    {}
    // Comparing elements is not supported: VQM9201E.
    bool operator==(const MuxElement& other) const;

    uint64_t mRemaining;     // payload bytes still to come
    uint64_t mNextSequence;  // of the stream's next block, from 0
    uint64_t mMuxIndex;
    float mRate;  // compressed size / plain size; 0.5 when unknown
};

// The wish for simulated restore data: one element per mux stream and the
// session's compression algorithm (0 when not compressed).
class QEL_FakeRestoreDataBlockAllocator::Property
    : public QEL_SerializableClass<QEL_FakeRestoreDataBlockAllocator::Property,
                                   QEL_DataBlockAllocator::ChainableProperty> {
public:
    static constexpr const char16_t* kClassName = u"QEL_FakeRestoreDataBlockAllocator::Property";

    // From the creation info of a restore: one element per mux stream, whose
    // remaining bytes are the sizes of its files, and with compression the
    // rate of each stream's last file from the file information.
    explicit Property(QEL_CreationInfo& creationInfo);
    Property(std::vector<MuxElement> elements, int32_t algorithm);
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
    // Only throttled or aligned properties may be left after it (VQM2033E).
    void checkSuccessors(PropertyTable& rest) override;

    const std::vector<MuxElement>& getMuxInformation() const { return mMuxInformation; }
    int32_t getAlgorithm() const { return mAlgorithm; }

private:
    std::vector<MuxElement> mMuxInformation;
    int32_t mAlgorithm;
};

// A block over the buffer of another block that it owns.
class QEL_FakeRestoreDataBlockAllocator::FakeRestoreDataBlock : public QEL_DataBlock {
public:
    explicit FakeRestoreDataBlock(QEL_OnlyPointer<QEL_DataBlock> pWrapped);
    ~FakeRestoreDataBlock() override;

private:
    QEL_OnlyPointer<QEL_DataBlock> mpWrapped;
};
