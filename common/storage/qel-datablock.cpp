/*
 * Keeps a buffer together with the start and end of the valid data in it, and refuses positions
 * outside the buffer. A block built with an allocator is counted as live and gives its buffer back
 * on destruction; one over a caller's memory does neither, and the empty allocator pointer tells
 * the two apart. Range checks work on offsets from the buffer start, where the offset equal to the
 * capacity is still allowed.
 */
#include "common/storage/qel-datablock.h"

#include <atomic>
#include <sstream>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"

namespace {
std::atomic<int64_t> liveBlocks{0};
std::atomic<int64_t> peakBlocks{0};

void countNewBlock()
{
    const int64_t now = liveBlocks.fetch_add(1, std::memory_order_relaxed) + 1;
    int64_t peak = peakBlocks.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // value: with now 5 and peak 3, a thread that stores 6 first makes the next test 5 > 6.
    // Relaxed order is enough because the counters guard no other memory.
    while (now > peak && !peakBlocks.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// An address in the form in which streams print pointers.
QEL_CString addressText(uintptr_t address)
{
    std::ostringstream out;
    out << reinterpret_cast<const void*>(address);
    const std::string text = out.str();
    return QEL_CString(text.c_str());
}
}  // namespace

QEL_DataBlock::Allocator::~Allocator() noexcept(false) = default;

QEL_OnlyPointer<QEL_DataBlock> QEL_DataBlock::Allocator::createDataBlock(uint32_t size)
{
    return QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(size, QEL_CountedPointer<Allocator>(this)));
}

QEL_DataBlock::QEL_DataBlock(uint32_t size, const QEL_CountedPointer<Allocator>& pcAllocator)
    : mpBuffer(nullptr),
      mpDataStart(nullptr),
      mpDataEnd(nullptr),
      mCapacity(size),
      mpcAllocator(pcAllocator)
{
    mpBuffer = mpcAllocator->allocateBuffer(size);
    if (mpBuffer == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    mpDataStart = mpBuffer;
    mpDataEnd = mpBuffer + size;
    // Counted last: when the constructor throws, the destructor does not run and could not take
    // the block off the count again.
    countNewBlock();
}

QEL_DataBlock::QEL_DataBlock(char* buffer, uint32_t length)
    : mpBuffer(buffer),
      mpDataStart(buffer),
      mpDataEnd(nullptr),
      mCapacity(length),
      mpcAllocator()
{
    if (buffer == nullptr) {
        throw QEL_IllegalParameterException("buffer==0", "buffer!=0", __FILE__, __LINE__);
    }
    mpDataEnd = buffer + length;
}

QEL_DataBlock& QEL_DataBlock::operator=(const QEL_DataBlock& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataBlock::~QEL_DataBlock()
{
    if (mpcAllocator.get() != nullptr) {
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        mpcAllocator->freeBuffer(mpBuffer);
    }
}

uint8_t QEL_DataBlock::takeBufferHandle(QEL_Brevik::Session::SessionImpl& /*session*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

int64_t QEL_DataBlock::offsetOf(const char* p) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpBuffer);
    // The first test keeps the unsigned subtraction from wrapping. For a buffer at 1000 with
    // capacity 100, address 1100 gives 100, while 999 and 1101 give -1.
    if (address < base || address - base > mCapacity) {
        return -1;
    }
    return static_cast<int64_t>(address - base);
}

void QEL_DataBlock::setDataStart(char* p)
{
    if (offsetOf(p) < 0) {
        throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    mpDataStart = p;
}

// Takes the address as an integer because the refused position may lie outside the buffer, where
// no valid pointer can be formed. The line is that of the calling method.
void QEL_DataBlock::refuseDataEnd(uintptr_t address, int32_t line) const
{
    QEL_CString name("ptr=");
    name += addressText(address);
    QEL_CString bounds = addressText(reinterpret_cast<uintptr_t>(mpBuffer));
    bounds += "<ptr<";
    bounds += addressText(reinterpret_cast<uintptr_t>(mpBuffer) + mCapacity);
    throw QEL_IllegalParameterException(name, bounds, __FILE__, line);
}

void QEL_DataBlock::setDataEnd(char* p)
{
    if (offsetOf(p) < 0) {
        refuseDataEnd(reinterpret_cast<uintptr_t>(p), __LINE__);
    }
    mpDataEnd = p;
}

char* QEL_DataBlock::advanceDataStart(int32_t n)
{
    if (n != 0) {
        // Computed in 64 bits before a pointer is formed, so neither a negative n nor a capacity
        // above 2^31 overflows. From offset 20, n = -30 gives -10 and is refused with the start
        // unchanged.
        const int64_t target = (mpDataStart - mpBuffer) + int64_t(n);
        if (target < 0 || target > int64_t(mCapacity)) {
            throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        mpDataStart = mpBuffer + target;
    }
    return mpDataStart;
}

char* QEL_DataBlock::advanceDataEnd(int32_t n)
{
    const int64_t target = (mpDataEnd - mpBuffer) + int64_t(n);
    if (target < 0 || target > int64_t(mCapacity)) {
        // Going through intptr_t extends the sign, so that adding a negative n as an unsigned
        // value yields the lower address.
        refuseDataEnd(reinterpret_cast<uintptr_t>(mpDataEnd) + uintptr_t(intptr_t(n)), __LINE__);
    }
    mpDataEnd = mpBuffer + target;
    return mpDataEnd;
}

int64_t QEL_DataBlock::getLiveCount()
{
    return liveBlocks.load(std::memory_order_relaxed);
}

int64_t QEL_DataBlock::getPeakLiveCount()
{
    return peakBlocks.load(std::memory_order_relaxed);
}

void QEL_DataBlock::resetPeak()
{
    // The new peak begins at the blocks alive now, not at zero, since they still occupy memory.
    peakBlocks.store(liveBlocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
