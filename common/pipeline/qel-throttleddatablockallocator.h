#pragma once

#include <cstdint>
#include <vector>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-stopwatch.h"

// Paces the rate at which blocks are handed out (input) and given back
// (output), so that simulation can imitate a disk, a network or a server.
// Each side counts the requests of a window of about two seconds and sleeps
// until the n-th request of S bytes is no earlier than n * S / R seconds
// after the window started; a request more than two seconds after the
// window start opens a new window. No list of past requests is kept.
//
// Threading: each side has its own mutex, held for the whole pacing step
// including the sleep, so the requests of one side are paced one after
// another while the two sides do not block each other. An external throttle
// is called with the allocator's side lock held (allocator lock first).
class QEL_ThrottledDataBlockAllocator : public QEL_DataBlockAllocator {
public:
    class Property;
    class ExternalThrottle;
    class ThrottledDataBlock;

    // Test hook: replaces the sleep of the pacing (milliseconds); null
    // restores the system's. The clock is the stopwatch's tick source.
    using SleepFunction = void (*)(uint32_t milliseconds);
    static void setSleepFunction(SleepFunction function);

    QEL_ThrottledDataBlockAllocator(const Property& property, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext);
    QEL_ThrottledDataBlockAllocator(const QEL_ThrottledDataBlockAllocator&) = delete;
    // Always VQM9201E, also for self-assignment.
    QEL_ThrottledDataBlockAllocator& operator=(const QEL_ThrottledDataBlockAllocator& other);
    ~QEL_ThrottledDataBlockAllocator() noexcept(false) override;

    // The next allocator's block (a failure passes before any pacing), paced
    // on the input side and wrapped without a copy.
    QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size) override;
    // Blocks come from the next allocator: nothing here.
    char* allocateBuffer(uint32_t size) override;
    void freeBuffer(char* buffer) override;

    const QEL_CountedPointer<QEL_DataBlockAllocator>& getNext() const { return mpcNext; }

    // The pacing step of one side: the rule described above for rate bytes
    // per second and a request of size bytes, with the external throttle's
    // side called after the start when pExternal is set.
    static void pace(QEL_Mutex& lock, QEL_Stopwatch& watch, uint64_t rate, uint64_t size, ExternalThrottle* pExternal,
                     bool input);

private:
    friend class ThrottledDataBlock;
    // The output side, for a block of that capacity given back.
    void throttleRelease(uint64_t size);

    uint64_t mInput;
    uint64_t mOutput;
    QEL_CountedPointer<ExternalThrottle> mpcExternal;  // may be empty
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
    QEL_Stopwatch mInputWatch;   // guarded by mInputLock
    QEL_Stopwatch mOutputWatch;  // guarded by mOutputLock
    QEL_Mutex mInputLock;
    QEL_Mutex mOutputLock;
};

// Paces the allocators of all sessions that name it together (a network
// shared by the sessions). Shared through counted pointers.
//
// Threading: each side under its own mutex, as the allocator's.
class QEL_ThrottledDataBlockAllocator::ExternalThrottle : public QEL_ConcurrentObject {
public:
    // 0 on a side: no limit there.
    ExternalThrottle(uint64_t inputRate, uint64_t outputRate);
    ExternalThrottle(const ExternalThrottle&) = delete;
    ExternalThrottle& operator=(const ExternalThrottle&) = delete;
    ~ExternalThrottle() noexcept(false) override;

    virtual void throttleInput(uint64_t size);
    virtual void throttleOutput(uint64_t size);

    uint64_t getInputRate() const { return mInputRate; }
    uint64_t getOutputRate() const { return mOutputRate; }

private:
    QEL_Mutex mInputLock;
    QEL_Mutex mOutputLock;
    QEL_Stopwatch mInputWatch;   // guarded by mInputLock
    QEL_Stopwatch mOutputWatch;  // guarded by mOutputLock
    const uint64_t mInputRate;
    const uint64_t mOutputRate;
};

// The wish for a throttled allocator: input and output rates in bytes per
// second (0: no limit) and a shared throttle. Only the rates are written and
// read back; a property read back has no throttle and no compatible names.
class QEL_ThrottledDataBlockAllocator::Property
    : public QEL_SerializableClass<QEL_ThrottledDataBlockAllocator::Property,
                                   QEL_DataBlockAllocator::ChainableProperty> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ThrottledDataBlockAllocator::Property";

    Property(uint64_t input, uint64_t output, const QEL_CountedPointer<ExternalThrottle>& pcExternal);
    Property(const Property& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Property& operator=(const Property& other);
    ~Property() override;

    Property* clone() const override { return new Property(*this); }
    // The chainable base part, then the two rates as unsigned 32-bit numbers.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // Each rate becomes the smaller of the two limits (0 is no limit); the
    // throttle is taken when this has none; two different throttles raise
    // VQM2029E (VQM2038X).
    void mergeData(const QEL_DataBlockAllocator::Property& other) override;
    QEL_WString getDescription() const override;
    QEL_CountedPointer<QEL_DataBlockAllocator> createChainedInstance(
        const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext) override;
    // Only the compatible names may follow, else VQM2033E.
    void checkSuccessors(PropertyTable& rest) override;

    uint64_t getInput() const { return mInput; }
    uint64_t getOutput() const { return mOutput; }
    const QEL_CountedPointer<ExternalThrottle>& getExternalThrottle() const { return mpcExternal; }

private:
    uint64_t mInput;
    uint64_t mOutput;
    QEL_CountedPointer<ExternalThrottle> mpcExternal;
    std::vector<QEL_WString> mCompatibleNames;
};

// A block over the buffer of a block of the next allocator, which it owns:
// giving it back paces the output side, then gives the wrapped block back.
class QEL_ThrottledDataBlockAllocator::ThrottledDataBlock : public QEL_DataBlock {
public:
    ThrottledDataBlock(QEL_OnlyPointer<QEL_DataBlock> pWrapped,
                       const QEL_CountedPointer<QEL_ThrottledDataBlockAllocator>& pcAllocator);
    ~ThrottledDataBlock() override;

    // The wrapped block's, so an API buffer still reaches its session.
    uint8_t takeBufferHandle(QEL_Brevik::Session::SessionImpl& session) override;

private:
    QEL_OnlyPointer<QEL_DataBlock> mpWrapped;
    QEL_CountedPointer<QEL_ThrottledDataBlockAllocator> mpcAllocator;
};
