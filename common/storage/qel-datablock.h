#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-session.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"

// The unit of data in the pipeline: a buffer with a valid range [data start,
// data end), taken from an allocator and given back to it when the block is
// destroyed, wherever in the pipeline that happens. The allocator lives at
// least as long as its blocks, because each block holds a counted pointer to
// it. A block over memory the caller owns has no allocator and frees nothing.
//
// Positions that come from stored data (a payload length read from a block
// header) are checked as offsets against the capacity before a pointer is
// formed; setDataStart and setDataEnd compare addresses as integers, so an
// out-of-range value is refused without pointer arithmetic past the buffer.
//
// Threading: a block has one holder at a time and takes no lock. The live
// count is process-wide and atomic.
class QEL_DataBlock {
public:
    // Hands out blocks. Shared through counted pointers by the task that built
    // it and by every block it made; the heap operations of an allocator are
    // called from any pipeline thread.
    class Allocator : public QEL_ConcurrentObject {
    public:
        Allocator() = default;
        ~Allocator() noexcept(false) override;
        // A plain block of that capacity over a buffer of this allocator.
        virtual QEL_OnlyPointer<QEL_DataBlock> createDataBlock(uint32_t size);
        virtual char* allocateBuffer(uint32_t size) = 0;
        virtual void freeBuffer(char* buffer) = 0;
    };

    // A buffer of the allocator's allocateBuffer; QEL_OutOfMemoryException
    // VQM9213E when it gives none.
    QEL_DataBlock(uint32_t size, const QEL_CountedPointer<Allocator>& pcAllocator);
    // Memory the caller owns and keeps; a null buffer is refused (VQM9206E).
    QEL_DataBlock(char* buffer, uint32_t length);
    QEL_DataBlock(const QEL_DataBlock&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DataBlock& operator=(const QEL_DataBlock& other);
    virtual ~QEL_DataBlock();

    // The storage-API buffer handle of a block living in a buffer of that
    // session's API, handing the buffer over to the send. Plain blocks have
    // none: VQM9201E.
    virtual uint8_t takeBufferHandle(QEL_Brevik::Session::SessionImpl& session);

    char* getBuffer() const { return mpBuffer; }
    char* getBufferEnd() const { return mpBuffer + mCapacity; }
    char* getDataStart() const { return mpDataStart; }
    char* getDataEnd() const { return mpDataEnd; }
    uint32_t getCapacity() const { return mCapacity; }
    const QEL_CountedPointer<Allocator>& getAllocator() const { return mpcAllocator; }

    // Outside [buffer, buffer + capacity]: QEL_OverflowException VQM9207E.
    void setDataStart(char* p);
    // Outside the same bounds: QEL_IllegalParameterException VQM9206E naming
    // the position and the bounds. Start and end are checked against the
    // buffer each on its own, never against each other.
    void setDataEnd(char* p);
    // Move by n bytes with the checks of the setters; a failure keeps the old
    // range. Return the new position.
    char* advanceDataStart(int32_t n);
    char* advanceDataEnd(int32_t n);

    // Blocks that own a buffer from an allocator and are not yet destroyed,
    // in the whole process, and the highest that count has reached since the
    // last resetPeak. For tests and benchmarks of the memory bound.
    static int64_t getLiveCount();
    static int64_t getPeakLiveCount();
    static void resetPeak();

private:
    // Offset of p within the buffer, or -1 when p lies outside it.
    int64_t offsetOf(const char* p) const;
    [[noreturn]] void refuseDataEnd(uintptr_t address, int32_t line) const;

    char* mpBuffer;
    char* mpDataStart;
    char* mpDataEnd;
    uint32_t mCapacity;
    QEL_CountedPointer<Allocator> mpcAllocator;  // empty for a caller's buffer
};
