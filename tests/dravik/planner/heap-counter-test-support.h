#pragma once

#include <cstdint>

namespace plannertest {

// Counts the calls of the global operator new (every form but the aligned
// ones) made on the constructing thread while it lives. The test program
// replaces the global operators to count them; string blocks, which come
// from malloc, are counted by socktest::BlockCounter instead.
class HeapCounter {
public:
    HeapCounter();
    ~HeapCounter();
    HeapCounter(const HeapCounter&) = delete;
    HeapCounter& operator=(const HeapCounter&) = delete;

    int64_t allocations() const;

private:
    int64_t mStart;
};

}  // namespace plannertest
