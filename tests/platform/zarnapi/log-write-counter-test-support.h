// Counts the positional writes the test program makes to files of
// write-ahead logs (names ending in "-wal"), and can make them fail, by
// standing in front of the C library's pwrite and pwrite64.
#ifndef LOG_WRITE_COUNTER_TEST_SUPPORT_H
#define LOG_WRITE_COUNTER_TEST_SUPPORT_H

#include <cstdint>

namespace zarntest {

// Counts from its making to its end; with failing, each such write fails
// with ENOSPC meanwhile and writes nothing.
class LogWriteCounter {
public:
    explicit LogWriteCounter(bool failing = false);
    ~LogWriteCounter();
    LogWriteCounter(const LogWriteCounter&) = delete;
    LogWriteCounter& operator=(const LogWriteCounter&) = delete;
    int64_t writes() const;
    int64_t bytes() const;

private:
    int64_t mStartWrites;
    int64_t mStartBytes;
};

}  // namespace zarntest

#endif
