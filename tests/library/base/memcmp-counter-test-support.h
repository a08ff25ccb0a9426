#pragma once

// Counts the C library's memcmp calls a piece of code makes on the calling
// thread and the bytes they were given, for tests of how much of two texts
// a comparison reads.

#include <cstdint>

namespace basetest {

// Counts while it lives; the calls still go to the C library.
class MemcmpCounter {
public:
    MemcmpCounter();
    ~MemcmpCounter();
    MemcmpCounter(const MemcmpCounter&) = delete;
    MemcmpCounter& operator=(const MemcmpCounter&) = delete;

    int64_t calls() const;
    // The bytes the calls were given to compare.
    int64_t bytes() const;

private:
    int64_t mStart;
    int64_t mStartBytes;
};

}  // namespace basetest
