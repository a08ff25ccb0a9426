#pragma once

#include <cstdint>

namespace plannertest {

// Counts the status look-ups by path (stat, lstat, fstatat and their 64-bit
// names) made on the constructing thread while it lives. The test program
// replaces the C library's functions with ones that count and then ask the
// kernel directly, as the library's own would.
class StatCounter {
public:
    StatCounter();
    ~StatCounter();
    StatCounter(const StatCounter&) = delete;
    StatCounter& operator=(const StatCounter&) = delete;

    int64_t lookups() const;

private:
    int64_t mStart;
};

}  // namespace plannertest
