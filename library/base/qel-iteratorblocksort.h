#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

// Most-significant-digit radix sort of a sorted array list's index. L is the
// sorted list type, I the sorter's iterator: an L::Position whose
// digit(depth) answers the key byte of the element at its position, 0 to
// 255, or -1 where the key has ended.
//
// Each pass distributes a range into 257 buckets (bucket 0 for ended keys,
// bucket d + 1 for digit d), writes the buckets back in order and recurses
// into every bucket but bucket 0. A key that ended sorts before every key
// that continues, so a prefix sorts first.
//
// The sort is not stable, and callers rely on exactly how: each pass
// reverses the elements that share a bucket, so two identical keys of length
// n swap n + 1 times (kept in order for odd n, swapped for even n).
//
// Only the element pointers in the index move; values are neither copied
// nor compared. A failure part-way (in digit, say) leaves the index holding
// every pointer exactly once, because a range is rewritten only in its
// collect step, which runs to its end before any recursion.
//
// Threading: none of its own; the list sorts while its caller holds it.
template <class L, class I>
class QEL_IteratorBlockSort : public L::SortAlgorithm {
public:
    using Position = typename L::Position;
    using IndexEntry = typename L::IndexEntry;
    using Pointer = decltype(IndexEntry::mValue);

    // Scratch record of one element: its pointer and the next record of the
    // same bucket.
    struct Element {
        Pointer mpElement;
        Element* mpNext;
    };

    static constexpr int32_t kBuckets = 257;
    static constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

    void sort(Position begin) override { sortFrom(I(begin), kUnlimited); }

    // Sorts from the iterator's position to the end of its index.
    void sortFrom(I iter, uint64_t maxDepth)
    {
        std::unique_ptr<Element*[]> buckets(new (std::nothrow) Element*[kBuckets]);
        if (!buckets) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        const int64_t last = static_cast<int64_t>(iter.mpIndex->size());
        const int64_t count = last - iter.mPosition;
        // A request for no records succeeds: malloc(0) may answer null, so a
        // record is always asked for.
        Element* records =
            count < 0
                ? nullptr
                : static_cast<Element*>(std::malloc(sizeof(Element) * static_cast<size_t>(count == 0 ? 1 : count)));
        if (records == nullptr) {
            if (traceEnabled(TRACE_ALL)) {
                QEL_MutexLock lock(&traceLock);
                traceLine(TRACE_ALL, __FILE__, __LINE__) << "last - iter"
                                                         << "=" << count << std::endl;
                traceLine(TRACE_ALL, __FILE__, __LINE__) << "sizeof(Element)"
                                                         << "=" << sizeof(Element) << std::endl;
            }
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        I end(iter);
        end.mPosition = last;
        try {
            _sort(iter, end, 0, maxDepth, buckets.get(), records);
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "error during _sort");
            std::free(records);
            throw;
        }
        std::free(records);
    }

    // One distribution pass over [start, end) at one depth, then one pass
    // per non-empty bucket but bucket 0 at the next depth.
    void _sort(I start, I end, uint64_t depth, uint64_t maxDepth, Element** buckets, Element* records)
    {
        const uint64_t length = static_cast<uint64_t>(end.mPosition - start.mPosition);
        if (length == 0 || length == 1 || depth == maxDepth) {
            return;
        }
        std::unique_ptr<int64_t[]> ranges(new (std::nothrow) int64_t[kBuckets]());
        if (!ranges) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        const int64_t first = start.mPosition;
        for (int32_t b = 0; b < kBuckets; ++b) {
            buckets[b] = nullptr;
        }

        // Distribute: each bucket becomes a chain in reverse order of arrival.
        for (int64_t i = 0; start.mPosition < end.mPosition; ++start.mPosition, ++i) {
            const int32_t digit = start.digit(depth);
            if (digit < -1 || digit > 255) {
                // A digit outside the buckets would write past the table.
                raiseIllegalAccess(__FILE__, __LINE__);
            }
            records[i].mpElement = entryAt(start, start.mPosition).mValue;
            records[i].mpNext = buckets[digit + 1];
            buckets[digit + 1] = &records[i];
        }

        // Collect, noting where each bucket but bucket 0 begins.
        int32_t rangeCount = 0;
        int64_t w = first;
        int64_t boundary = first;
        for (int32_t b = 0; b < kBuckets; ++b) {
            if (buckets[b] == nullptr) {
                continue;
            }
            for (Element* pRecord = buckets[b]; pRecord != nullptr; pRecord = pRecord->mpNext, ++w) {
                entryAt(start, w).mValue = pRecord->mpElement;
            }
            if (b != 0) {
                ranges[rangeCount++] = boundary;
            }
            boundary = w;
        }
        ranges[rangeCount++] = end.mPosition;

        for (int32_t k = 0; k + 1 < rangeCount; ++k) {
            I from(start);
            from.mPosition = ranges[k];
            I to(start);
            to.mPosition = ranges[k + 1];
            _sort(from, to, depth + 1, maxDepth, buckets, records);
        }
    }

private:
    static IndexEntry& entryAt(const I& iter, int64_t position)
    {
        return iter.mpIndex->get(static_cast<int32_t>(position));
    }
};
