#pragma once

// Counts the C library's formatting calls (snprintf, vsnprintf) a piece of
// code makes on the calling thread, for tests of how items are written.

#include <cstdint>

namespace socktest {

// Counts while it lives; the calls still go to the C library.
class FormatCounter {
public:
    FormatCounter();
    ~FormatCounter();
    FormatCounter(const FormatCounter&) = delete;
    FormatCounter& operator=(const FormatCounter&) = delete;

    int64_t calls() const;

private:
    int64_t mStart;
};

}  // namespace socktest
