#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-weakreference.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-stopwatch.h"

class QEL_Task;

// Adds the time its caller waits for a block of the next allocator to a
// task's stopwatch, so that the waiting shows in that task's figures.
//
// Threading: the stopwatch belongs to the owner task; the allocator touches
// it only under the property's lock when it names one (the tasks name their
// performance lock), so any pipeline thread may ask for blocks. The owner is
// held by a counted pointer for the allocator's life.
class QEL_PerfMonAllocator : public QEL_DataBlockAllocator {
public:
    class Property;

    // VQM9203E when the owner task no longer exists.
    QEL_PerfMonAllocator(const Property& property, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext);
    QEL_PerfMonAllocator(const QEL_PerfMonAllocator&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_PerfMonAllocator& operator=(const QEL_PerfMonAllocator& other);
    ~QEL_PerfMonAllocator() noexcept(false) override;

    // The next allocator's block, the call timed; the lock is released and
    // the stopwatch stopped also when the next allocator fails.
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override;
    // Blocks come from the next allocator: both raise VQM9201E.
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;

    const QEL_CountedPointer<QEL_DataBlockAllocator>& getNext() const { return mpcNext; }

private:
    QEL_Stopwatch* mpStopwatch;  // the owner's; not owned
    QEL_Mutex* mpLock;           // not owned; may be null
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
    QEL_CountedPointer<QEL_Task> mpcOwner;
};

// Describes a monitor of one task's stopwatch. Not serialisable beyond its
// base part: the stopwatch and lock are addresses of this process.
class QEL_PerfMonAllocator::Property
    : public QEL_SerializableClass<QEL_PerfMonAllocator::Property, QEL_DataBlockAllocator::ChainableProperty> {
public:
    static constexpr const char16_t* kClassName = u"QEL_PerfMonAllocator::Property";

    Property(const QEL_WeakReference& owner, QEL_Stopwatch* pStopwatch, QEL_Mutex* pLock);
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    // The chainable base part, then VQM9201E.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // Both must name the same lock and stopwatch, else VQM9206E; nothing
    // changes.
    void mergeData(const QEL_DataBlockAllocator::Property& other) override;
    QEL_WString getDescription() const override;
    QEL_CountedPointer<QEL_DataBlockAllocator> createChainedInstance(
        const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext) override;
    // Any allocator may follow.
    void checkSuccessors(PropertyTable& rest) override;

    const QEL_WeakReference& getOwner() const { return mOwner; }
    QEL_Stopwatch* getStopwatch() const { return mpStopwatch; }
    QEL_Mutex* getLock() const { return mpLock; }

private:
    QEL_WeakReference mOwner;
    QEL_Stopwatch* mpStopwatch;
    QEL_Mutex* mpLock;
};
