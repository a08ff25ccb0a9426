/*
 * Supplies heap buffers for data blocks and builds chains of allocators from a table of
 * properties. The plain allocator keeps some large buffers of one size for reuse, guarded by
 * mListMutex. To build a chain, the table picks the first class in kChainOrder that it holds,
 * clones the other properties into a new table and hands that to the chosen property. A chainable
 * property first has the rest of the chain built from it and then wraps the result; an empty table
 * or the plain property ends the recursion. Reading a table closes it, so properties must be
 * inserted before the first query.
 */
#include "common/storage/qel-datablockallocator.h"

#include <cstdlib>
#include <cstring>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
// Serves both as the key in the chain order and as the name in the serialized class header, so a
// change affects both.
const char16_t* const kPropertyName = QEL_DataBlockAllocator::Property::kClassName;
const char16_t* const kChainableName = QEL_DataBlockAllocator::ChainableProperty::kClassName;

// The classes a table can build, in the order it tries them; the first found
// is the outermost allocator of the chain.
const char16_t* const kChainOrder[] = {
    u"QEL_ThrottledDataBlockAllocator::Property",
    u"QEL_PerfMonAllocator::Property",
    u"QEL_FakeRestoreDataBlockAllocator::Property",
    u"QEL_FakeCompressionDataBlockAllocator::Property",
    u"QEL_ZarnDirectIoDataBlockAllocator::Property",
    u"QEL_AlignedDataBlockAllocator::Property",
    kPropertyName,
};

QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}
}  // namespace

// ---- allocator -------------------------------------------------------------

QEL_DataBlockAllocator::QEL_DataBlockAllocator() = default;

QEL_DataBlockAllocator& QEL_DataBlockAllocator::operator=(const QEL_DataBlockAllocator& other)
{
    // Copying the kept list would leave two allocators whose destructors free the same buffers.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataBlockAllocator::~QEL_DataBlockAllocator() noexcept(false)
{
    // The list holds the start of each heap block, in front of the size prefix, so the entries go
    // to free as they are.
    for (char* kept : mKept) {
        std::free(kept);
    }
}

namespace {
// Each buffer is preceded by its size, so that a buffer given back can be
// kept for a request of the same size; 16 bytes keep the heap's alignment.
constexpr size_t kSizePrefix = 16;
}  // namespace

// The stored block header is 20 bytes. A stage that has no value for one of
// its fields (the mux index of a stream without a multiplexer) leaves it as
// the allocator gave it, so the allocator gives zeros: no stale heap bytes
// reach the server, and two backups of one file store the same records.
void QEL_DataBlockAllocator::clearHeader(char* buffer, uint32_t size)
{
    // A buffer shorter than the header is cleared only up to its own size, so a request for 8
    // bytes clears 8 and not 20.
    std::memset(buffer, 0, size < kStoredHeaderSize ? size : kStoredHeaderSize);
}

char* QEL_DataBlockAllocator::allocateBuffer(uint32_t size)
{
    // Smaller requests go straight to the heap and do not take the lock.
    if (size >= kKeptFromSize) {
        std::lock_guard<std::mutex> lock(mListMutex);
        // Only an exact match is reused. A larger request must not get a shorter buffer, and the
        // recorded size has to stay true for the next freeBuffer.
        if (!mKept.empty() && mKeptSize == size) {
            char* kept = mKept.back();
            mKept.pop_back();
            // The prefix still records this size and needs no rewriting. Beyond the header, the
            // buffer keeps the bytes of its previous use.
            clearHeader(kept + kSizePrefix, size);
            return kept + kSizePrefix;
        }
    }
    // The caller gets the address behind the prefix: a heap block at 1000 is handed out as 1016,
    // and freeBuffer goes back from 1016 to 1000.
    char* block = static_cast<char*>(std::malloc(size + kSizePrefix));
    if (block == nullptr) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    const uint64_t recorded = size;
    std::memcpy(block, &recorded, sizeof recorded);
    clearHeader(block + kSizePrefix, size);
    return block + kSizePrefix;
}

void QEL_DataBlockAllocator::freeBuffer(char* buffer)
{
    if (buffer == nullptr) {
        return;
    }
    // The size is read from in front of the buffer, so only a buffer from allocateBuffer of this
    // class may be passed in, and by its original address.
    char* block = buffer - kSizePrefix;
    uint64_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (size >= kKeptFromSize) {
        std::lock_guard<std::mutex> lock(mListMutex);
        // The kept size can change only while the list is empty. As long as buffers of one size
        // are kept, a large buffer of another size goes back to the heap.
        if (mKept.empty()) {
            mKeptSize = size;
        }
        if (mKeptSize == size && mKept.size() < kKeptBuffers) {
            mKept.push_back(block);
            return;
        }
    }
    // Reached after the lock's scope has ended, so other threads need not wait for the heap call.
    std::free(block);
}

// Copies the whole capacity, including bytes outside the valid range. The range is carried over as
// offsets because the copy lives at another address: data from offset 20 to 520 is again at 20 to
// 520.
QEL_OnlyPointer<QEL_DataBlock> QEL_DataBlockAllocator::copyDataBlock(const QEL_DataBlock& block)
{
    QEL_OnlyPointer<QEL_DataBlock> pCopy = createDataBlock(block.getCapacity());
    std::memcpy(pCopy->getBuffer(), block.getBuffer(), block.getCapacity());
    pCopy->setDataStart(pCopy->getBuffer() + (block.getDataStart() - block.getBuffer()));
    pCopy->setDataEnd(pCopy->getBuffer() + (block.getDataEnd() - block.getBuffer()));
    return pCopy;
}

QEL_CountedPointer<QEL_DataBlockAllocator> createAllocator(QEL_DataBlockAllocator::PropertyTable& table)
{
    // This closes the table, so a later insert into it raises VQM9202E.
    return table.createDefaultInstance();
}

// ---- property --------------------------------------------------------------

QEL_DataBlockAllocator::Property::Property() = default;

QEL_DataBlockAllocator::Property::Property(const Property& other) = default;

QEL_DataBlockAllocator::Property& QEL_DataBlockAllocator::Property::operator=(const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataBlockAllocator::Property::~Property() = default;

// A plain property has no data of its own: after the base class part comes just the class header
// with version 1. readObject takes the parts in the same order, and the two must change together.
void QEL_DataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kPropertyName), 1);
}

void QEL_DataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kPropertyName), 1);
}

// With no data to combine, a second plain property in a table has no effect.
void QEL_DataBlockAllocator::Property::mergeData(const Property& /*other*/)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataBlockAllocator::Property::mergeData");
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_DataBlockAllocator::Property::createDefaultInstance(PropertyTable& rest)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataBlockAllocator::Property::createDefaultInstance()");
    // This allocator wraps no other, so a property still left in the table could not take effect.
    // It is refused instead of being dropped silently.
    if (rest.entries() != 0) {
        throw IncompatiblePropertiesException(*this, rest);
    }
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator());
}

QEL_WString QEL_DataBlockAllocator::Property::getDescription() const
{
    return QEL_MsgString(2034, "VQM2034X");
}

// ---- chainable property ----------------------------------------------------

QEL_DataBlockAllocator::ChainableProperty::ChainableProperty() = default;

QEL_DataBlockAllocator::ChainableProperty::ChainableProperty(const ChainableProperty& other) = default;

QEL_DataBlockAllocator::ChainableProperty& QEL_DataBlockAllocator::ChainableProperty::operator=(
    const ChainableProperty& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataBlockAllocator::ChainableProperty::~ChainableProperty() = default;

void QEL_DataBlockAllocator::ChainableProperty::writeObject(QEL_Serialization& serialization) const
{
    // The Property part comes before this class's own header, and readObject follows the same
    // order.
    Property::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kChainableName), 1);
}

void QEL_DataBlockAllocator::ChainableProperty::readObject(QEL_Serialization& serialization)
{
    Property::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kChainableName), 1);
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_DataBlockAllocator::ChainableProperty::createDefaultInstance(
    PropertyTable& rest)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataBlockAllocator::ChainableProperty::createDefaultInstance()");
    // The remaining properties are checked before any allocator is built from them. The chain then
    // grows from the inside out, since the inner allocator must exist before this one can wrap it.
    checkSuccessors(rest);
    const QEL_CountedPointer<QEL_DataBlockAllocator> pcNext = rest.createDefaultInstance();
    return createChainedInstance(pcNext);
}

// ---- property table --------------------------------------------------------

QEL_DataBlockAllocator::PropertyTable::PropertyTable() : mLock(), mProperties(), mOpen(true) {}

QEL_DataBlockAllocator::PropertyTable::~PropertyTable() = default;

void QEL_DataBlockAllocator::PropertyTable::close()
{
    QEL_MutexLock lock(&mLock);
    mOpen = false;
}

// The caller must hold mLock. The property is moved from only when its class is new to the table;
// after a merge it stays with the caller, which destroys it.
void QEL_DataBlockAllocator::PropertyTable::insertLocked(QEL_OnlyPointer<Property>& pProperty)
{
    const QEL_WString className = pProperty->getClassName();
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::insert(" << narrow(className).data() << ")");
    if (!mOpen) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    auto found = mProperties.find(className);
    if (found != mProperties.end()) {
        QEL_TRACE(APPLICATION_MIN, "found property -> merging");
        // A table holds one property for each class name, so a duplicate is folded into the stored
        // one and does not replace it.
        found->second->mergeData(*pProperty);
        QEL_TRACE(APPLICATION_MIN, "merger ok");
        return;
    }
    QEL_TRACE(APPLICATION_MIN, "property not found -> inserting");
    mProperties.emplace(className, std::move(pProperty));
}

void QEL_DataBlockAllocator::PropertyTable::insert(QEL_OnlyPointer<Property> pProperty)
{
    QEL_MutexLock lock(&mLock);
    insertLocked(pProperty);
}

void QEL_DataBlockAllocator::PropertyTable::addProperties(PropertyTable& other)
{
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::addProperties : ");
    // close releases the other table's lock before this table's is taken, so two tables being
    // added to each other cannot deadlock here. Once closed, the other table accepts no more
    // inserts while the loop below reads it. Adding a table to itself raises, because it has just
    // closed itself.
    other.close();
    QEL_MutexLock lock(&mLock);
    // Tested ahead of the loop so that a closed table raises even if the other one is empty.
    if (!mOpen) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    for (auto& entry : other.mProperties) {
        QEL_TRACE(APPLICATION_MIN, narrow(entry.first).data());
        // The other table keeps its own properties; a later merge into this table changes only the
        // clone.
        QEL_OnlyPointer<Property> pClone(entry.second->clone());
        insertLocked(pClone);
    }
}

bool QEL_DataBlockAllocator::PropertyTable::hasProperty(const QEL_WString& className)
{
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::hasProperty(" << narrow(className).data() << ")");
    QEL_MutexLock lock(&mLock);
    // A property added after this answer would make it wrong, so asking already closes the table.
    mOpen = false;
    return mProperties.count(className) != 0;
}

QEL_DataBlockAllocator::Property& QEL_DataBlockAllocator::PropertyTable::peekProperty(const QEL_WString& className)
{
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::peekProperty(" << narrow(className).data() << ")");
    QEL_MutexLock lock(&mLock);
    mOpen = false;
    auto found = mProperties.find(className);
    if (found == mProperties.end()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    // The reference is used after the lock is released and points to an object the table owns, so
    // it must not outlive the table.
    return *found->second;
}

int32_t QEL_DataBlockAllocator::PropertyTable::entries()
{
    QEL_MutexLock lock(&mLock);
    mOpen = false;
    return static_cast<int32_t>(mProperties.size());
}

QEL_WString QEL_DataBlockAllocator::PropertyTable::getPropertyDescription()
{
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::getPropertyDescription()");
    QEL_MutexLock lock(&mLock);
    mOpen = false;
    QEL_WString description;
    for (auto& entry : mProperties) {
        description.append(entry.second->getDescription());
        // Each description is followed by a space, the last one included; an empty table gives an
        // empty text.
        description.append(u" ");
    }
    return description;
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_DataBlockAllocator::PropertyTable::createDefaultInstance()
{
    QEL_TRACE(APPLICATION_MIN, "PropertyTable::createDefaultInstance()");
    // Held while the whole chain is built. The nested tables have locks of their own.
    QEL_MutexLock lock(&mLock);
    mOpen = false;
    QEL_TRACE(APPLICATION_MIN, "mProperties.entries()"
                                   << "=" << mProperties.size());
    if (mProperties.empty()) {
        return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_DataBlockAllocator());
    }
    for (const char16_t* className : kChainOrder) {
        QEL_CountedPointer<QEL_DataBlockAllocator> pcResult = tryCreateAllocator(QEL_WString(className));
        // The first hit is the final result, because its property has received all the others and
        // either builds them into the chain or raises.
        if (pcResult.get() != nullptr) {
            return pcResult;
        }
    }
    // The table has entries, but none of a class in kChainOrder. An unlisted property beside a
    // chainable one ends up here too, one level further down, when it alone is left.
    throw IncompatiblePropertiesException(*this);
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_DataBlockAllocator::PropertyTable::tryCreateAllocator(
    const QEL_WString& className)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataBlockAllocator::PropertyTable::tryCreateAllocator(className = "
                                   << narrow(className).data() << ")");
    // createDefaultInstance already holds this lock on the same thread, and hasProperty takes it
    // once more, so the mutex has to permit nested locking.
    QEL_MutexLock lock(&mLock);
    if (!hasProperty(className)) {
        QEL_TRACE(APPLICATION_MIN, "property not required");
        return QEL_CountedPointer<QEL_DataBlockAllocator>();
    }
    QEL_TRACE(APPLICATION_MIN, "creating allocator");
    // With throttling and alignment properties in the table, the throttling one is tried first and
    // rest receives a clone of the alignment one. Each level thus has one property fewer, which
    // bounds the recursion.
    PropertyTable rest;
    Property* pFirst = nullptr;
    for (auto& entry : mProperties) {
        if (entry.first != className) {
            rest.insert(QEL_OnlyPointer<Property>(entry.second->clone()));
        } else {
            pFirst = entry.second.get();
        }
    }
    // hasProperty has found the class under the same lock, so this guards against a key that
    // compares differently in the loop.
    if (pFirst == nullptr) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // rest is destroyed on return, so the allocator built here must not keep a reference to it or
    // to its properties.
    return pFirst->createDefaultInstance(rest);
}

// ---- incompatibility -------------------------------------------------------

namespace {
const char16_t* const kAllocatorClass = u"QEL_DataBlockAllocator";

// Called by the constructors that report a new failure, so it is traced even if the exception is
// caught and handled. The copy constructor does not call it, which keeps clone and raise from
// tracing the same failure again.
void traceIncompatibility(const QEL_WString& text)
{
    QEL_TRACE(TRACE_ALL, "IncompatiblePropertiesException" << narrow(text).data());
}
}  // namespace

QEL_DataBlockAllocator::IncompatiblePropertiesException::IncompatiblePropertiesException(const Property& property,
                                                                                         PropertyTable& rest,
                                                                                         int32_t appendStackTrace)
    : QEL_InstantiationException(
          QEL_MsgString(2033, "VQM2033E", property.getDescription().data(), rest.getPropertyDescription().data()),
          QEL_WString(kAllocatorClass), appendStackTrace)
{
    traceIncompatibility(getMsgString());
}

QEL_DataBlockAllocator::IncompatiblePropertiesException::IncompatiblePropertiesException(PropertyTable& table,
                                                                                         int32_t appendStackTrace)
    : QEL_InstantiationException(QEL_MsgString(2031, "VQM2031E", table.getPropertyDescription().data()),
                                 QEL_WString(kAllocatorClass), appendStackTrace)
{
    traceIncompatibility(getMsgString());
}

QEL_DataBlockAllocator::IncompatiblePropertiesException::IncompatiblePropertiesException(const QEL_MsgString& message,
                                                                                         int32_t appendStackTrace)
    : QEL_InstantiationException(message, QEL_WString(kAllocatorClass), appendStackTrace)
{
    traceIncompatibility(getMsgString());
}

QEL_DataBlockAllocator::IncompatiblePropertiesException::IncompatiblePropertiesException(
    const IncompatiblePropertiesException& other) = default;

QEL_DataBlockAllocator::IncompatiblePropertiesException&
QEL_DataBlockAllocator::IncompatiblePropertiesException::operator=(const IncompatiblePropertiesException& other)
{
    QEL_InstantiationException::operator=(other);
    return *this;
}

QEL_DataBlockAllocator::IncompatiblePropertiesException::~IncompatiblePropertiesException() = default;

QEL_DataBlockAllocator::IncompatiblePropertiesException*
QEL_DataBlockAllocator::IncompatiblePropertiesException::clone() const
{
    // The copy has this class's type even when made through a base pointer, and it belongs to the
    // caller.
    return new IncompatiblePropertiesException(*this);
}

void QEL_DataBlockAllocator::IncompatiblePropertiesException::raise() const
{
    // Throws a copy with the full type; throwing through a base reference would cut it down to the
    // base class, and handlers for this exception would miss it.
    throw IncompatiblePropertiesException(*this);
}
