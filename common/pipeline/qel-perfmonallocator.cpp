/*
 * Puts a timing step into a chain of block allocators: each block is made by the next allocator
 * while a stopwatch runs, under a mutex if one was given. The Property carries the stopwatch, the
 * mutex and a weak reference to their owner, and createChainedInstance builds the allocator from
 * it. Stopwatch and mutex are plain pointers that nothing here frees, while the allocator holds on
 * to the owner.
 */
#include "common/pipeline/qel-perfmonallocator.h"

#include <sstream>

#include "common/pipeline/qel-task.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Holds the mutex when there is one.
class OptionalLock {
public:
    explicit OptionalLock(QEL_Mutex* pMutex) : mpMutex(pMutex)
    {
        if (mpMutex != nullptr) {
            mpMutex->lock();
        }
    }
    // Runs on an exception too, so a failed allocation does not leave the mutex locked.
    ~OptionalLock()
    {
        if (mpMutex != nullptr) {
            mpMutex->unlock();
        }
    }
    // A copy would unlock the same mutex a second time.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    QEL_Mutex* mpMutex;
};

// For messages only: how a stream prints a pointer is left to the standard library.
QEL_CString addressText(const void* p)
{
    std::ostringstream text;
    text << p;
    return QEL_CString(text.str().c_str());
}
}  // namespace

QEL_PerfMonAllocator::QEL_PerfMonAllocator(const Property& property,
                                           const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
    : mpStopwatch(property.getStopwatch()),
      mpLock(property.getLock()),
      mpcNext(pcNext),
      mpcOwner(property.getOwner())
{
    // The property refers to the owner only weakly, so it may be gone by now. The constructor then
    // fails before stopwatch or mutex is ever used.
    if (mpcOwner.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
}

QEL_PerfMonAllocator& QEL_PerfMonAllocator::operator=(const QEL_PerfMonAllocator& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_PerfMonAllocator::~QEL_PerfMonAllocator() noexcept(false) = default;

QEL_OnlyPointer<QEL_DataBlock> QEL_PerfMonAllocator::createDataBlock(uint32_t size)
{
    // The lock comes before the lap, so waiting for the mutex is not measured. Destruction runs
    // the other way round: the lap ends while the mutex is still held, and the stopwatch is
    // touched only under it.
    OptionalLock lock(mpLock);
    QEL_Stopwatch::Lap lap(mpStopwatch);
    // The measured time includes whatever the allocators further down the chain do for this block.
    return mpcNext->createDataBlock(size);
}

char* QEL_PerfMonAllocator::allocateBuffer(uint32_t /*size*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_PerfMonAllocator::freeBuffer(char* /*buffer*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// ---- property ---------------------------------------------------------------

QEL_PerfMonAllocator::Property::Property(const QEL_WeakReference& owner, QEL_Stopwatch* pStopwatch, QEL_Mutex* pLock)
    : QEL_SerializableClass(),
      mOwner(owner),
      mpStopwatch(pStopwatch),
      mpLock(pLock)
{}

QEL_PerfMonAllocator::Property::Property(const Property& other) = default;

QEL_PerfMonAllocator::Property& QEL_PerfMonAllocator::Property::operator=(const Property& other)
{
    // A property is duplicated by its copy constructor only; an existing one keeps its owner,
    // stopwatch and mutex.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_PerfMonAllocator::Property::~Property() = default;

void QEL_PerfMonAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    // The base part is written first, then the call is refused: addresses of a stopwatch and a
    // mutex mean nothing outside this process.
    ChainableProperty::writeObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_PerfMonAllocator::Property::readObject(QEL_Serialization& serialization)
{
    ChainableProperty::readObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

// Takes nothing over from the other property; it only checks that both use the same mutex and the
// same stopwatch, compared by address. Two null mutexes match, a null and a set one do not. The
// owners are not compared.
void QEL_PerfMonAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& other)
{
    QEL_TRACE(1024, "QEL_PerfMonAllocator::Property::mergeData()");
    const Property& data = castFrom(other);
    if (data.mpLock != mpLock) {
        throw QEL_IllegalParameterException(addressText(mpLock), addressText(data.mpLock), __FILE__, __LINE__);
    }
    if (data.mpStopwatch != mpStopwatch) {
        throw QEL_IllegalParameterException(addressText(mpStopwatch), addressText(data.mpStopwatch), __FILE__,
                                            __LINE__);
    }
}

QEL_WString QEL_PerfMonAllocator::Property::getDescription() const
{
    return QEL_MsgString(2037, "VQM2037X");
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_PerfMonAllocator::Property::createChainedInstance(
    const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
{
    QEL_TRACE(1024, "QEL_PerfMonAllocator::Property::createDefaultInstance()");
    // The allocator copies what it needs out of this property, which therefore need not outlive
    // it.
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_PerfMonAllocator(*this, pcNext));
}

// This property sets no condition on what follows it in the chain.
void QEL_PerfMonAllocator::Property::checkSuccessors(PropertyTable& /*rest*/) {}
