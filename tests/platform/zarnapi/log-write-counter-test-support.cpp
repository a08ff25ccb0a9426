/*
 * Routes pwrite and pwrite64 through forward, which counts or refuses writes to log files while a
 * LogWriteCounter lives and otherwise passes them on to the next definition. The totals are shared
 * by the whole process and only grow, so each counter reports the difference from its start.
 */
#include "tests/platform/zarnapi/log-write-counter-test-support.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A count rather than a flag, so with two counters alive, counting goes on until the second one
// ends.
std::atomic<int> gCounting{0};
std::atomic<bool> gFailing{false};
std::atomic<int64_t> gWrites{0};
std::atomic<int64_t> gBytes{0};

using Writer = ssize_t (*)(int, const void*, size_t, off_t);

bool isLog(int fd)
{
    char link[4096];
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    // readlink adds no terminating zero, so the suffix is found from n; a failed call gives -1 and
    // counts as no log.
    return n > 4 && std::memcmp(link + n - 4, "-wal", 4) == 0;
}

ssize_t forward(Writer next, int fd, const void* data, size_t length, off_t offset)
{
    if (gCounting.load() > 0 && isLog(fd)) {
        if (gFailing.load()) {
            // Returns before the totals change, so refused writes are not counted.
            errno = ENOSPC;
            return -1;
        }
        ++gWrites;
        gBytes += static_cast<int64_t>(length);
    }
    return next(fd, data, length, offset);
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) noexcept
{
    // The next definition: the C library's, or a sanitizer's in front of it.
    static const Writer next = reinterpret_cast<Writer>(::dlsym(RTLD_NEXT, "pwrite"));
    return forward(next, fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset) noexcept
{
    static const Writer next = reinterpret_cast<Writer>(::dlsym(RTLD_NEXT, "pwrite64"));
    return forward(next, fd, data, length, offset);
}

}  // extern "C"

namespace zarntest {

LogWriteCounter::LogWriteCounter(bool failing) : mStartWrites(gWrites.load()), mStartBytes(gBytes.load())
{
    gFailing = failing;
    ++gCounting;
}

LogWriteCounter::~LogWriteCounter()
{
    --gCounting;
    gFailing = false;
}

int64_t LogWriteCounter::writes() const
{
    return gWrites.load() - mStartWrites;
}

int64_t LogWriteCounter::bytes() const
{
    return gBytes.load() - mStartBytes;
}

}  // namespace zarntest
