/*
 * Slows a pipeline to given byte rates by pausing the thread that creates a data block (input) and
 * the thread that destroys one (output). A Property carries the limits, merges with others of its
 * kind and builds the allocator, which wraps each block it gets from the next allocator in the
 * chain. The wrapper's destructor charges the output side. Both directions, and an external
 * throttle that several allocators can share, go through pace, which works with one lock and one
 * stopwatch per direction. A rate of 0 means no limit.
 */
#include "common/pipeline/qel-throttleddatablockallocator.h"

#include <atomic>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {
constexpr uint32_t kTraceMask = 1024;
// Beyond this many milliseconds between window start and last request the
// window starts again.
constexpr uint64_t kWindow = 2000;

// Null selects the system sleep. Atomic, so that it can be replaced while other threads are
// pacing.
std::atomic<QEL_ThrottledDataBlockAllocator::SleepFunction> sleepFunction{nullptr};

void sleepFor(uint32_t milliseconds)
{
    // Loaded once, so that the null test and the call use the same function even if it is replaced
    // in between.
    const QEL_ThrottledDataBlockAllocator::SleepFunction function = sleepFunction.load();
    if (function != nullptr) {
        function(milliseconds);
    } else {
        QEL_System::sleep(milliseconds);
    }
}
}  // namespace

void QEL_ThrottledDataBlockAllocator::setSleepFunction(SleepFunction function)
{
    sleepFunction.store(function);
}

// The lock stays held during the sleep, so threads going in the same direction queue up behind one
// another instead of each getting the full rate. Callers must rule out a rate of 0, because it is
// a divisor here.
void QEL_ThrottledDataBlockAllocator::pace(QEL_Mutex& lock, QEL_Stopwatch& watch, uint64_t rate, uint64_t size,
                                           ExternalThrottle* pExternal, bool input)
{
    QEL_MutexLock guard(&lock);
    watch.start();
    // The external throttle may sleep too, under its own lock, so an allocator's lock comes before
    // the external one. The throttle calls pace with a null pExternal, which ends the nesting
    // after one level.
    if (pExternal != nullptr) {
        if (input) {
            pExternal->throttleInput(size);
        } else {
            pExternal->throttleOutput(size);
        }
    }
    const uint64_t elapsed = watch.getStopped() - watch.getCreated();
    // Milliseconds by which the requests are ahead of the rate: the time due for all hits, each
    // counted at the present size, less the time elapsed. With 4 hits of 262144 bytes at 1000000
    // bytes per second, 1048.576 ms are due; if 900 have elapsed, 148.576 remain and the thread
    // sleeps 148 ms.
    const double wait = double(watch.getHits()) * 1000.0 * double(size) / double(rate) - double(elapsed);
    // The wait above still comes from the old window, so the request that ends a window is delayed
    // by it as well. Starting again keeps a long idle time from counting as credit for a later
    // burst.
    if (elapsed > kWindow) {
        watch = QEL_Stopwatch();
    }
    // A stream slower than its rate gives a negative wait, which must not reach the conversion to
    // an unsigned number.
    if (wait > 1.0) {
        sleepFor(static_cast<uint32_t>(wait));
    }
    // Comes after the sleep, so that the pause is part of the time the next request finds elapsed.
    watch.stop();
}

// ---- allocator ----------------------------------------------------------------

QEL_ThrottledDataBlockAllocator::QEL_ThrottledDataBlockAllocator(
    const Property& property, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
    : mInput(property.getInput()),
      mOutput(property.getOutput()),
      mpcExternal(property.getExternalThrottle()),
      mpcNext(pcNext)
{}

QEL_ThrottledDataBlockAllocator& QEL_ThrottledDataBlockAllocator::operator=(
    const QEL_ThrottledDataBlockAllocator& /*other*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_ThrottledDataBlockAllocator::~QEL_ThrottledDataBlockAllocator() noexcept(false) = default;

// The block is fetched first, so a failure further down the chain costs no delay. With an input
// limit of its own the allocator leaves the external throttle to pace; without one it asks the
// throttle directly, so the throttle is charged once per block either way.
QEL_OnlyPointer<QEL_DataBlock> QEL_ThrottledDataBlockAllocator::createDataBlock(uint32_t size)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcNext->createDataBlock(size);
    if (mInput != 0) {
        pace(mInputLock, mInputWatch, mInput, size, mpcExternal.get(), true);
    } else if (mpcExternal.get() != nullptr) {
        mpcExternal->throttleInput(size);
    }
    // The counted pointer keeps this allocator alive until the block is gone, since the block's
    // destructor calls throttleRelease.
    return QEL_OnlyPointer<QEL_DataBlock>(
        new ThrottledDataBlock(std::move(pBlock), QEL_CountedPointer<QEL_ThrottledDataBlockAllocator>(this)));
}

// Buffers come with the blocks of mpcNext, so this allocator has none of its own to hand out or
// free.
char* QEL_ThrottledDataBlockAllocator::allocateBuffer(uint32_t /*size*/)
{
    return nullptr;
}

void QEL_ThrottledDataBlockAllocator::freeBuffer(char* /*buffer*/) {}

// Charged with the capacity of the block, however little data it held.
void QEL_ThrottledDataBlockAllocator::throttleRelease(uint64_t size)
{
    if (mOutput != 0) {
        pace(mOutputLock, mOutputWatch, mOutput, size, mpcExternal.get(), false);
    } else if (mpcExternal.get() != nullptr) {
        mpcExternal->throttleOutput(size);
    }
}

// ---- external throttle --------------------------------------------------------

QEL_ThrottledDataBlockAllocator::ExternalThrottle::ExternalThrottle(uint64_t inputRate, uint64_t outputRate)
    : mInputRate(inputRate),
      mOutputRate(outputRate)
{}

QEL_ThrottledDataBlockAllocator::ExternalThrottle::~ExternalThrottle() noexcept(false) = default;

// The lock and the watch belong to the throttle and not to the calling allocator, so all
// allocators sharing it are held to one common rate.
void QEL_ThrottledDataBlockAllocator::ExternalThrottle::throttleInput(uint64_t size)
{
    if (mInputRate != 0) {
        pace(mInputLock, mInputWatch, mInputRate, size, nullptr, true);
    }
}

void QEL_ThrottledDataBlockAllocator::ExternalThrottle::throttleOutput(uint64_t size)
{
    if (mOutputRate != 0) {
        pace(mOutputLock, mOutputWatch, mOutputRate, size, nullptr, false);
    }
}

// ---- block --------------------------------------------------------------------

QEL_ThrottledDataBlockAllocator::ThrottledDataBlock::ThrottledDataBlock(
    QEL_OnlyPointer<QEL_DataBlock> pWrapped, const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator>& pcAllocator)
    : QEL_DataBlock(pWrapped->getBuffer(), pWrapped->getCapacity()),
      mpWrapped(std::move(pWrapped)),
      mpcAllocator(pcAllocator)
{
    // The base class was given only buffer and capacity, so the bounds of the data already in the
    // wrapped block are carried over here.
    setDataEnd(mpWrapped->getDataEnd());
    setDataStart(mpWrapped->getDataStart());
}

QEL_ThrottledDataBlockAllocator::ThrottledDataBlock::~ThrottledDataBlock()
{
    // A failure must not leave the destructor, which would end the process; the block is released
    // without the delay instead.
    try {
        mpcAllocator->throttleRelease(mpWrapped->getCapacity());
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
    // Released after the pause, so the next allocator gets its block back at the throttled pace,
    // and while mpcAllocator still keeps the chain alive.
    mpWrapped = nullptr;
}

// The wrapped block answers, because the wrapper only borrows its buffer.
uint8_t QEL_ThrottledDataBlockAllocator::ThrottledDataBlock::takeBufferHandle(QEL_Brevik::Session::SessionImpl& session)
{
    return mpWrapped->takeBufferHandle(session);
}

// ---- property -----------------------------------------------------------------

QEL_ThrottledDataBlockAllocator::Property::Property(uint64_t input, uint64_t output,
                                                    const QEL_CountedPointer<ExternalThrottle>& pcExternal)
    : QEL_SerializableClass(),
      mInput(input),
      mOutput(output),
      mpcExternal(pcExternal),
      mCompatibleNames{QEL_WString("QEL_FakeRestoreDataBlockAllocator::Property"),
                       QEL_WString("QEL_AlignedDataBlockAllocator::Property"),
                       QEL_WString("QEL_PerfMonAllocator::Property"),
                       QEL_WString("QEL_ZarnDirectIoDataBlockAllocator::Property"),
                       QEL_WString("QEL_FakeCompressionDataBlockAllocator::Property")}
{
    QEL_TRACE(kTraceMask, "QEL_ThrottledDataBlockAllocator::Property::Property()");
    QEL_TRACE(kTraceMask, "mInput = " << mInput << ", mOutput =" << mOutput);
}

QEL_ThrottledDataBlockAllocator::Property::Property(const Property& other)
    : QEL_SerializableClass(other),
      mInput(other.mInput),
      mOutput(other.mOutput),
      mpcExternal(other.mpcExternal),
      mCompatibleNames(other.mCompatibleNames)
{
    QEL_TRACE(kTraceMask, "QEL_ThrottledDataBlockAllocator::Property::Property()");
    QEL_TRACE(kTraceMask, "mInput = " << mInput << ", mOutput =" << mOutput);
    if (mpcExternal.get() != nullptr) {
        QEL_TRACE(kTraceMask, "valid ExternalThrottle: mInput= " << mpcExternal->getInputRate()
                                                                 << ", mOutput=" << mpcExternal->getOutputRate());
    } else {
        QEL_TRACE(kTraceMask, "no valid ExternalThrottle");
    }
}

QEL_ThrottledDataBlockAllocator::Property& QEL_ThrottledDataBlockAllocator::Property::operator=(const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ThrottledDataBlockAllocator::Property::~Property() = default;

// Both limits travel as 32-bit numbers, so only values up to 4294967295 come back unchanged. The
// external throttle is not written. readObject must read in the same order.
void QEL_ThrottledDataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    ChainableProperty::writeObject(serialization);
    serialization.writeUInt(static_cast<uint32_t>(mInput));
    serialization.writeUInt(static_cast<uint32_t>(mOutput));
}

void QEL_ThrottledDataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    ChainableProperty::readObject(serialization);
    mInput = serialization.readUInt();
    mOutput = serialization.readUInt();
    mpcExternal = QEL_CountedPointer<ExternalThrottle>();
    // With no names left, checkSuccessors accepts only an empty rest for a property that was read
    // in.
    mCompatibleNames.clear();
}

namespace {
// The smaller of two limits where 0 is none.
uint64_t tighter(uint64_t mine, uint64_t theirs)
{
    // 0 must not win as the smaller number: 0 and 500 give 500, 300 and 500 give 300, and two
    // zeros stay 0.
    if (mine == 0) {
        return theirs;
    }
    if (theirs == 0) {
        return mine;
    }
    return mine < theirs ? mine : theirs;
}
}  // namespace

void QEL_ThrottledDataBlockAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& other)
{
    QEL_TRACE(kTraceMask, "QEL_ThrottledDataBlockAllocator::Property::mergeData()");
    const Property& data = castFrom(other);
    QEL_TRACE(kTraceMask, "mInput = " << mInput << ", mOutput =" << mOutput);
    QEL_TRACE(kTraceMask, "dataToMerge.mInput = " << data.mInput << ", dataToMerge.mOutput=" << data.mOutput);
    // An allocator can hold one external throttle only, so two different ones cannot be merged,
    // while the same one on both sides is fine. Tested before anything is changed, so a refused
    // merge leaves this property as it was.
    if (mpcExternal.get() != nullptr && data.mpcExternal.get() != nullptr &&
        mpcExternal.get() != data.mpcExternal.get()) {
        const QEL_WString reason = QEL_MsgString(2038, "VQM2038X");
        throw IncompatiblePropertiesException(QEL_MsgString(2029, "VQM2029E", reason.data()));
    }
    if (mpcExternal.get() == nullptr) {
        mpcExternal = data.mpcExternal;
    }
    mInput = tighter(mInput, data.mInput);
    mOutput = tighter(mOutput, data.mOutput);
    QEL_TRACE(kTraceMask, "After merge: mInput = " << mInput << ", mOutput =" << mOutput);
}

QEL_WString QEL_ThrottledDataBlockAllocator::Property::getDescription() const
{
    return QEL_WString("Throttled datablock allocator");
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_ThrottledDataBlockAllocator::Property::createChainedInstance(
    const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
{
    QEL_TRACE(kTraceMask, "QEL_ThrottledDataBlockAllocator::Property::createDefaultInstance()");
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_ThrottledDataBlockAllocator(*this, pcNext));
}

// Every property left in the table must be one of the compatible names. The names found are
// counted and compared with the number of entries: with two entries of which one is listed, 1
// differs from 2 and the chain is refused. An empty rest passes.
void QEL_ThrottledDataBlockAllocator::Property::checkSuccessors(PropertyTable& rest)
{
    int32_t compatible = 0;
    for (const QEL_WString& name : mCompatibleNames) {
        if (rest.hasProperty(name)) {
            ++compatible;
        }
    }
    if (compatible != rest.entries()) {
        throw IncompatiblePropertiesException(*this, rest);
    }
}
