#include "library/base/qel-copyonwritememory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "library/base/qel-exception.h"

namespace {

// Lies directly in front of the data; 16 bytes, so the data keeps malloc's
// alignment (wide strings read it as 16-bit characters).
struct BlockHeader {
    std::atomic<int32_t> shares;       // owners besides the first
    std::atomic<uint32_t> terminator;  // 0, or the terminator's offset << 2 | its width
    uint64_t capacity;                 // data bytes after the header
};

// Offsets whose mark would not fit are simply never marked.
constexpr uint64_t kLargestMarkedOffset = (uint64_t(1) << 30) - 1;

std::atomic<QEL_CopyOnWriteMemory::AllocationObserver*> observer{nullptr};
static_assert(sizeof(BlockHeader) == 16, "data must stay 16-byte aligned");

// A block that empty strings of one starting capacity share; its zero bytes
// go two past the capacity, so a terminator of either width stands at 0.
template <uint64_t Capacity>
struct alignas(16) EmptyBlock {
    BlockHeader header{0, 0, Capacity};
    char data[Capacity + 2]{};
};

// The narrow string starts with 20 bytes, the wide one with 40, and a text
// given as "" or a capacity of 0 with none. Constant-initialised, so strings
// made during static initialisation find the blocks ready.
struct EmptyBlocks {
    EmptyBlock<0> none;
    EmptyBlock<20> narrow;
    EmptyBlock<40> wide;
};
constinit EmptyBlocks emptyBlocks;

BlockHeader* headerOf(const char* pData)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(pData) - sizeof(BlockHeader));
}

bool isStatic(const char* pData) noexcept
{
    const char* pBegin = reinterpret_cast<const char*>(&emptyBlocks);
    const std::less<const char*> before;
    return !before(pData, pBegin) && before(pData, pBegin + sizeof emptyBlocks);
}

void freeBlock(char* pData) noexcept
{
    BlockHeader* pHeader = headerOf(pData);
    if (QEL_CopyOnWriteMemory::AllocationObserver* pObserver = observer.load(std::memory_order_acquire))
        pObserver->freed(static_cast<size_t>(pHeader->capacity));
    pHeader->~BlockHeader();
    std::free(pHeader);
}

}  // namespace

char* QEL_CopyOnWriteMemory::allocate(size_t capacity)
{
    // A block without bytes can never be written, so every one is the same.
    if (capacity == 0)
        return emptyBlocks.none.data;
    // No block this size can exist; saying so beats asking the allocator.
    if (capacity > static_cast<size_t>(PTRDIFF_MAX) - sizeof(BlockHeader) - 1)
        raiseOutOfMemory(__FILE__, __LINE__);
    // The spare byte keeps the data pointer inside the allocation even for a
    // block of capacity 0; otherwise it points one past the end, and a leak
    // checker no longer sees the block as referenced.
    void* pRaw = std::malloc(sizeof(BlockHeader) + capacity + 1);
    if (pRaw == nullptr)
        raiseOutOfMemory(__FILE__, __LINE__);
    BlockHeader* pHeader = new (pRaw) BlockHeader;
    pHeader->shares.store(0, std::memory_order_relaxed);
    pHeader->terminator.store(0, std::memory_order_relaxed);
    pHeader->capacity = capacity;
    if (AllocationObserver* pObserver = observer.load(std::memory_order_acquire))
        pObserver->allocated(capacity);
    return static_cast<char*>(pRaw) + sizeof(BlockHeader);
}

char* QEL_CopyOnWriteMemory::emptyBlock(size_t capacity)
{
    switch (capacity) {
    case 20:
        return emptyBlocks.narrow.data;
    case 40:
        return emptyBlocks.wide.data;
    default:
        return allocate(capacity);
    }
}

void QEL_CopyOnWriteMemory::share(char* pData) noexcept
{
    if (isStatic(pData))
        return;
    headerOf(pData)->shares.fetch_add(1, std::memory_order_relaxed);
}

void QEL_CopyOnWriteMemory::release(char* pData) noexcept
{
    if (pData == nullptr || isStatic(pData))
        return;
    std::atomic<int32_t>& shares = headerOf(pData)->shares;
    // Acquire pairs with the release of the owners that left before us, so
    // their last reads of the data happen before the block is freed.
    int32_t count = shares.load(std::memory_order_acquire);
    while (count != 0) {
        if (shares.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
    freeBlock(pData);
}

char* QEL_CopyOnWriteMemory::makeWritable(char* pData, size_t capacity, size_t keep)
{
    if (keep > capacity)
        raiseIllegalAccess(__FILE__, __LINE__);
    BlockHeader* pHeader = headerOf(pData);
    const size_t oldCapacity = pHeader->capacity;
    if (oldCapacity < capacity) {
        char* pNew = allocate(capacity);
        std::memcpy(pNew, pData, std::min(keep, oldCapacity));
        release(pData);
        return pNew;
    }
    if (isStatic(pData)) {
        // Shared by every empty value of the process: never written.
        char* pNew = allocate(capacity);
        std::memcpy(pNew, pData, keep);
        return pNew;
    }
    if (pHeader->shares.load(std::memory_order_acquire) == 0) {
        pHeader->terminator.store(0, std::memory_order_relaxed);
        return pData;
    }
    // Shared: copy first, so a failed allocation leaves the count as it was.
    char* pNew = allocate(capacity);
    std::memcpy(pNew, pData, keep);
    int32_t count = pHeader->shares.load(std::memory_order_acquire);
    while (count != 0) {
        if (pHeader->shares.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
            return pNew;
    }
    // The other owners left meanwhile: the old block is ours alone.
    freeBlock(pNew);
    pHeader->terminator.store(0, std::memory_order_relaxed);
    return pData;
}

char* QEL_CopyOnWriteMemory::unshare(char* pData)
{
    const size_t own = capacity(pData);
    return makeWritable(pData, own, own);
}

char* QEL_CopyOnWriteMemory::reserve(char* pData, size_t n)
{
    const size_t own = capacity(pData);
    return makeWritable(pData, std::max(own, n), own);
}

size_t QEL_CopyOnWriteMemory::capacity(const char* pData) noexcept
{
    return static_cast<size_t>(headerOf(pData)->capacity);
}

int32_t QEL_CopyOnWriteMemory::shareCount(const char* pData) noexcept
{
    return headerOf(pData)->shares.load(std::memory_order_acquire);
}

void QEL_CopyOnWriteMemory::markTerminated(char* pData, size_t offset, size_t width) noexcept
{
    if (offset > kLargestMarkedOffset || width == 0 || width > 2 || isStatic(pData))
        return;
    headerOf(pData)->terminator.store(static_cast<uint32_t>(offset << 2 | width), std::memory_order_relaxed);
}

bool QEL_CopyOnWriteMemory::isTerminatedAt(const char* pData, size_t offset, size_t width) noexcept
{
    if (isStatic(pData))
        return offset == 0 && (width == 1 || width == 2);
    if (offset > kLargestMarkedOffset)
        return false;
    return headerOf(pData)->terminator.load(std::memory_order_relaxed) == static_cast<uint32_t>(offset << 2 | width);
}

QEL_CopyOnWriteMemory::AllocationObserver::~AllocationObserver() = default;

void QEL_CopyOnWriteMemory::setAllocationObserver(AllocationObserver* pObserver) noexcept
{
    observer.store(pObserver, std::memory_order_release);
}

QEL_CopyOnWriteMemory& QEL_CopyOnWriteMemory::operator=(const QEL_CopyOnWriteMemory& other) noexcept
{
    if (mpData != other.mpData) {
        share(other.mpData);
        release(mpData);
        mpData = other.mpData;
    }
    return *this;
}

void QEL_CopyOnWriteMemory::ensureCapacity(size_t n)
{
    mpData = makeWritable(mpData, n, std::min(capacity(), n));
}
