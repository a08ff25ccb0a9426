/*
 * Replaces the C library's path look-ups for the whole test program: each goes through one helper,
 * which adds to a per-thread total while a counter lives on the calling thread, then makes the
 * kernel call. A counter notes the total at its start and reports the growth since. Counters may
 * nest, because the total is never reset and a depth, not a flag, switches counting on.
 */
#include "tests/dravik/planner/stat-counter-test-support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Per thread, so that other threads of a test leave a count alone.
thread_local int gCounting = 0;
thread_local int64_t gLookups = 0;

int lookUp(int directory, const char* path, struct stat* pStatus, int flags)
{
    if (gCounting > 0) {
        ++gLookups;
    }
    // Calling fstatat here would come straight back to this helper and recurse without end.
    return static_cast<int>(::syscall(SYS_newfstatat, directory, path, pStatus, flags));
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* pStatus) noexcept
{
    return lookUp(AT_FDCWD, path, pStatus, 0);
}

int stat64(const char* path, struct stat64* pStatus) noexcept
{
    return lookUp(AT_FDCWD, path, reinterpret_cast<struct stat*>(pStatus), 0);
}

int lstat(const char* path, struct stat* pStatus) noexcept
{
    return lookUp(AT_FDCWD, path, pStatus, AT_SYMLINK_NOFOLLOW);
}

int lstat64(const char* path, struct stat64* pStatus) noexcept
{
    return lookUp(AT_FDCWD, path, reinterpret_cast<struct stat*>(pStatus), AT_SYMLINK_NOFOLLOW);
}

int fstatat(int directory, const char* path, struct stat* pStatus, int flags) noexcept
{
    return lookUp(directory, path, pStatus, flags);
}

int fstatat64(int directory, const char* path, struct stat64* pStatus, int flags) noexcept
{
    return lookUp(directory, path, reinterpret_cast<struct stat*>(pStatus), flags);
}

}  // extern "C"

namespace plannertest {

StatCounter::StatCounter() : mStart(gLookups)
{
    ++gCounting;
}

StatCounter::~StatCounter()
{
    --gCounting;
}

int64_t StatCounter::lookups() const
{
    return gLookups - mStart;
}

}  // namespace plannertest
