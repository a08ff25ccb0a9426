#pragma once

#include <cstdint>
#include <limits>
#include <new>

#include "library/base/qel-exception.h"

// One block of a node pool: an array of slots that is handed out front to
// back and freed only with the pool. Destroying the block runs every slot's
// destructor, so each value still constructed in it goes too.
//
// Threading: none; see QEL_Allocator.
template <class E>
class QEL_ElementArray {
public:
    // A block of count default-constructed slots: VQM9201E for 0 slots,
    // VQM9213E when the array cannot be had (its byte size overflowing too).
    explicit QEL_ElementArray(uint64_t count) : mpNext(nullptr), mCapacity(0), mUsed(0), mpSlots(nullptr)
    {
        if (count == 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        // Room for the array's length record that new[] puts in front.
        const uint64_t largest = (std::numeric_limits<size_t>::max() - 64) / sizeof(E);
        if (count > largest) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        mpSlots = new (std::nothrow) E[count];
        if (mpSlots == nullptr) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        mCapacity = count;
    }

    ~QEL_ElementArray() { delete[] mpSlots; }
    QEL_ElementArray(const QEL_ElementArray&) = delete;
    QEL_ElementArray& operator=(const QEL_ElementArray&) = delete;

    QEL_ElementArray* mpNext;  // next block of the same pool
    uint64_t mCapacity;
    uint64_t mUsed;  // slots handed out so far; only grows
    E* mpSlots;
};
