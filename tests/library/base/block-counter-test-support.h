#pragma once

// Counts the string blocks a piece of code makes, for tests of how much
// memory reading takes.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "library/base/qel-copyonwritememory.h"

namespace socktest {

// Counts the bytes of the string blocks that come and go while it is
// installed: what is live now, the most that was live, and the sum of all
// blocks made (the bytes that were written into new blocks, so the work of
// copying too); and how many blocks were made, whatever their size.
class BlockCounter : public QEL_CopyOnWriteMemory::AllocationObserver {
public:
    BlockCounter() { QEL_CopyOnWriteMemory::setAllocationObserver(this); }
    ~BlockCounter() override { QEL_CopyOnWriteMemory::setAllocationObserver(nullptr); }
    BlockCounter(const BlockCounter&) = delete;
    BlockCounter& operator=(const BlockCounter&) = delete;

    void allocated(size_t capacity) noexcept override
    {
        ++mBlocks;
        mTotal += int64_t(capacity);
        const int64_t live = mLive += int64_t(capacity);
        int64_t peak = mPeak.load();
        while (live > peak && !mPeak.compare_exchange_weak(peak, live)) {
        }
    }
    void freed(size_t capacity) noexcept override { mLive -= int64_t(capacity); }

    int64_t peak() const { return mPeak.load(); }
    int64_t total() const { return mTotal.load(); }
    int64_t blocks() const { return mBlocks.load(); }

private:
    std::atomic<int64_t> mLive{0};
    std::atomic<int64_t> mPeak{0};
    std::atomic<int64_t> mTotal{0};
    std::atomic<int64_t> mBlocks{0};
};

}  // namespace socktest
