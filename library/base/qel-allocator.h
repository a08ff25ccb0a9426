#pragma once

#include <cstdint>
#include <limits>
#include <new>

#include "library/base/qel-elementarray.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

// A collection's own pool of fixed-size slots (E is a QEL_Element of the
// element type). Slots come from the free list first, most recently released
// first, then from the never-used part of the blocks; the pool grows by whole
// blocks whose byte size is rounded up to the block size, and gives memory
// back only when it is destroyed.
//
// Invariants: every block after mpCurrentBlock has never handed out a slot;
// mFreeCount is the length of the free list plus the never-used slots of all
// blocks.
//
// Threading: no lock. A pool belongs to one collection and is used only
// inside that collection's operations, which the collection's users lock.
template <class E>
class QEL_Allocator {
public:
    QEL_Allocator() noexcept = default;
    QEL_Allocator(const QEL_Allocator&) = delete;
    QEL_Allocator& operator=(const QEL_Allocator&) = delete;
    ~QEL_Allocator() { freeAll(); }

    // Bytes per block; the owning collection sets it before first use.
    uint32_t getBlockSize() const noexcept { return mBlockSize; }
    void setBlockSize(uint32_t blockSize) noexcept { mBlockSize = blockSize; }

    // Slots that can be handed out without growing.
    int32_t getFreeCount() const noexcept { return mFreeCount; }

    // Makes sure n slots can be handed out without growing. On failure the
    // pool is unchanged.
    void reserve(int32_t n)
    {
        if (n <= mFreeCount) {
            return;
        }
        const uint64_t slotSize = sizeof(E);
        uint64_t count = static_cast<uint64_t>(static_cast<int64_t>(n) - mFreeCount);
        if (mBlockSize > slotSize) {
            // Fill the block up to the next whole multiple of the block size;
            // an exact multiple still gets one more block size worth.
            count += (mBlockSize - (count * slotSize) % mBlockSize) / slotSize;
        }
        if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - mFreeCount)) {
            // More slots than the count can say: no block could be had anyway.
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        // A failure inside the block's constructor passes through unchanged.
        QEL_ElementArray<E>* pBlock = new (std::nothrow) QEL_ElementArray<E>(count);
        if (pBlock == nullptr) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        mFreeCount += static_cast<int32_t>(count);
        if (mpLastBlock == nullptr) {
            mpFirstBlock = pBlock;
        } else {
            mpLastBlock->mpNext = pBlock;
        }
        mpLastBlock = pBlock;
        if (mpCurrentBlock == nullptr) {
            mpCurrentBlock = pBlock;
        }
    }

    // A slot as it was left (mConstructed tells whether a value lives in it),
    // or null when none is free; nothing is reported then.
    E* allocateNode()
    {
        if (mFreeCount == 0) {
            return nullptr;
        }
        if (mpFreeList != nullptr) {
            E* pSlot = mpFreeList;
            mpFreeList = pSlot->mpNext;
            --mFreeCount;
            return pSlot;
        }
        if (mpCurrentBlock == nullptr) {
            // The count promised a slot that does not exist.
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        E* pSlot = &mpCurrentBlock->mpSlots[mpCurrentBlock->mUsed];
        ++mpCurrentBlock->mUsed;
        if (mpCurrentBlock->mUsed == mpCurrentBlock->mCapacity) {
            mpCurrentBlock = mpCurrentBlock->mpNext;
        }
        --mFreeCount;
        return pSlot;
    }

    // Takes a slot back, destroying its value first.
    void release(E* pSlot)
    {
        pSlot->destroyValue();
        pSlot->mpNext = mpFreeList;
        mpFreeList = pSlot;
        ++mFreeCount;
    }

    // Frees every block with every value still constructed in it, in use or
    // free. The pool is empty afterwards.
    void freeAll()
    {
        QEL_ElementArray<E>* pBlock = mpFirstBlock;
        while (pBlock != nullptr) {
            QEL_ElementArray<E>* pNext = pBlock->mpNext;
            delete pBlock;
            pBlock = pNext;
        }
        mpFreeList = nullptr;
        mFreeCount = 0;
        mpFirstBlock = nullptr;
        mpLastBlock = nullptr;
        mpCurrentBlock = nullptr;
    }

private:
    E* mpFreeList = nullptr;
    int32_t mFreeCount = 0;
    QEL_ElementArray<E>* mpFirstBlock = nullptr;
    QEL_ElementArray<E>* mpLastBlock = nullptr;
    QEL_ElementArray<E>* mpCurrentBlock = nullptr;  // first block with never-used slots
    uint32_t mBlockSize = 4096;
};
