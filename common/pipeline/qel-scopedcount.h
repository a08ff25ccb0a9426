#ifndef KORVANE_COMMON_PIPELINE_QEL_SCOPEDCOUNT_H
#define KORVANE_COMMON_PIPELINE_QEL_SCOPEDCOUNT_H

#include <cstdint>

// Counts the calling thread in a section (a wait, a commit) for as long as it
// is in it, on every way out. The count is guarded by the caller's lock, held
// at both ends.
class QEL_ScopedCount {
public:
    explicit QEL_ScopedCount(uint32_t& count) : mCount(count) { ++mCount; }
    ~QEL_ScopedCount() { --mCount; }
    QEL_ScopedCount(const QEL_ScopedCount&) = delete;
    QEL_ScopedCount& operator=(const QEL_ScopedCount&) = delete;

private:
    uint32_t& mCount;
};

#endif
