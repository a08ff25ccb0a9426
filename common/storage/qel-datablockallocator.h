#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "common/storage/qel-datablock.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

// The plain heap allocator, and the base of every allocator of a chain.
//
// Which allocator a stage gets is not fixed in code: the stages that care
// describe their wish as a Property in a PropertyTable, and the producer of
// the blocks builds the chain from the table when it starts (createAllocator).
// Chainable properties wrap the next allocator; the chain ends in one that
// gets memory itself. The table tries the known property classes in a fixed
// order, so the order of the allocators in a chain does not depend on the
// order in which the properties were inserted.
//
// Large buffers given back are kept on a short list and handed out again for
// the next request of the same size: a stream allocates blocks of one size at
// the rate it frees them, and fresh large heap memory costs a page fault per
// page each time. The list never holds more buffers than were live at once,
// and at most kKeptBuffers once the stream has drained.
//
// Threading: blocks are made on the producer's thread and destroyed on any
// other, so mListMutex guards the list; the count of the allocator is that of
// every QEL_ConcurrentObject.
class QEL_DataBlockAllocator : public QEL_DataBlock::Allocator {
public:
    class Property;
    class ChainableProperty;
    class PropertyTable;
    class IncompatiblePropertiesException;

    QEL_DataBlockAllocator();
    QEL_DataBlockAllocator(const QEL_DataBlockAllocator&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DataBlockAllocator& operator=(const QEL_DataBlockAllocator& other);
    ~QEL_DataBlockAllocator() noexcept(false) override;

    // QEL_OutOfMemoryException VQM9213E when the heap gives nothing.
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;
    // A block of this allocator with the same capacity, every byte of the
    // buffer copied (not only the valid range) and the same data offsets.
    virtual QEL_OnlyPointer<QEL_DataBlock> copyDataBlock(const QEL_DataBlock& block);

    // Buffers from this size up are kept for reuse, at most kKeptBuffers.
    static constexpr uint32_t kKeptFromSize = 4096;
    static constexpr size_t kKeptBuffers = 64;
    // Bytes at the start of a buffer that hold the stored block header.
    static constexpr uint32_t kStoredHeaderSize = 20;

    // Zeroes the header bytes of a fresh buffer (all of it when shorter).
    static void clearHeader(char* buffer, uint32_t size);

private:
    std::mutex mListMutex;
    std::vector<char*> mKept;  // heap blocks of mKeptSize; guarded by mListMutex
    uint64_t mKeptSize = 0;    // guarded by mListMutex
};

// What every producer calls when it starts: the chain the table describes.
QEL_CountedPointer<QEL_DataBlockAllocator> createAllocator(QEL_DataBlockAllocator::PropertyTable& table);

// Describes one allocator of a chain. This base is the end of a chain that
// accepts nothing after it and builds the plain allocator. Properties are
// serialisable but not registered: they are never made by class name.
//
// Threading: a property belongs to the table that holds it.
class QEL_DataBlockAllocator::Property : public QEL_SerializableClass<QEL_DataBlockAllocator::Property> {
public:
    static constexpr const char16_t* kClassName = u"QEL_DataBlockAllocator::Property";

    Property();
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Combines another property of the same class into this one; a class that
    // cannot combine two of its kind raises here. The base has nothing to merge.
    virtual void mergeData(const Property& other);
    // The allocator of this property, given the properties still to be
    // placed after it. The base accepts none (VQM2033E) and builds the plain
    // allocator.
    virtual QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance(PropertyTable& rest);
    // Names the property in messages.
    virtual QEL_WString getDescription() const;

    // The object as a property; another class raises VQM9206E with the
    // object's class name and the expected one.
    static Property& cast(QEL_Serializable& object) { return castFrom(object); }
};

// A property whose allocator wraps the next allocator of the chain.
class QEL_DataBlockAllocator::ChainableProperty
    : public QEL_SerializableClass<QEL_DataBlockAllocator::ChainableProperty, QEL_DataBlockAllocator::Property> {
public:
    static constexpr const char16_t* kClassName = u"QEL_DataBlockAllocator::ChainableProperty";

    ChainableProperty();
    ChainableProperty(const ChainableProperty& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    ChainableProperty& operator=(const ChainableProperty& other);
    ~ChainableProperty() override;

    ChainableProperty* clone() const override = 0;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // checkSuccessors, then the chain of the rest, wrapped by this property's
    // allocator.
    QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance(PropertyTable& rest) override;
    QEL_WString getDescription() const override = 0;

    virtual QEL_CountedPointer<QEL_DataBlockAllocator> createChainedInstance(
        const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext) = 0;
    // Raises IncompatiblePropertiesException when a property of rest may not
    // stand after this one.
    virtual void checkSuccessors(PropertyTable& rest) = 0;

    static ChainableProperty& cast(QEL_Serializable& object) { return castFrom(object); }
};

// The properties a stage wants, at most one per class: a second one of a class
// is merged into the first. The table is open for insertions until the first
// operation that reads it; filling must be complete before the producer
// starts.
//
// Threading: every operation holds mLock, a recursive mutex, for its whole
// length (createDefaultInstance while the whole chain is built).
// addProperties locks the source only to close it: a closed table no longer
// changes, so it is then walked without its lock.
class QEL_DataBlockAllocator::PropertyTable {
public:
    PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    // Closes the table and builds the chain; VQM2031E when no known property
    // class is held.
    virtual QEL_CountedPointer<QEL_DataBlockAllocator> createDefaultInstance();
    virtual ~PropertyTable();

    // Takes the property, or merges it into the one of its class and deletes
    // it. A closed table refuses (VQM9202E) and deletes it.
    void insert(QEL_OnlyPointer<Property> pProperty);
    // Closes other and inserts a clone of each of its properties; other keeps
    // its own.
    void addProperties(PropertyTable& other);
    bool hasProperty(const QEL_WString& className);
    // Still owned by the table; a class not held raises VQM9201E.
    Property& peekProperty(const QEL_WString& className);
    int32_t entries();
    // Each property's description followed by one blank.
    QEL_WString getPropertyDescription();
    // The chain that starts with the property of that class, or empty when the
    // table holds none.
    QEL_CountedPointer<QEL_DataBlockAllocator> tryCreateAllocator(const QEL_WString& className);

private:
    void close();
    // Inserts with mLock held.
    void insertLocked(QEL_OnlyPointer<Property>& pProperty);

    QEL_Mutex mLock;
    std::map<QEL_WString, QEL_OnlyPointer<Property>> mProperties;  // by class name; guarded by mLock
    bool mOpen;                                                    // guarded by mLock
};

// Properties that cannot form a chain: VQM2033E (a property that does not
// accept those after it) or VQM2031E (no known property class).
class QEL_DataBlockAllocator::IncompatiblePropertiesException : public QEL_InstantiationException {
public:
    // VQM2033E with the property's description and the rest's.
    IncompatiblePropertiesException(const Property& property, PropertyTable& rest, int32_t appendStackTrace = 0);
    // VQM2031E with the table's description.
    explicit IncompatiblePropertiesException(PropertyTable& table, int32_t appendStackTrace = 0);
    explicit IncompatiblePropertiesException(const QEL_MsgString& message, int32_t appendStackTrace = 0);
    IncompatiblePropertiesException(const IncompatiblePropertiesException& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    IncompatiblePropertiesException& operator=(const IncompatiblePropertiesException& other);
    ~IncompatiblePropertiesException() override;
    IncompatiblePropertiesException* clone() const override;
    [[noreturn]] void raise() const override;
};
