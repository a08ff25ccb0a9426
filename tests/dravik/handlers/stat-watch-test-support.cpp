#include "tests/dravik/handlers/stat-watch-test-support.h"

#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set and cleared by the test's thread; any thread of the program may look
// up a path meanwhile (the planner's registry writer among them), so a look
// tells the watch under the lock that its end takes too.
std::mutex gWatchLock;
const handlerstest::StatWatch* gpWatch = nullptr;  // guarded by gWatchLock

int lookUp(const char* path, struct stat* pStatus, handlerstest::StatWatch::Look look)
{
    if (path != nullptr) {
        const std::lock_guard<std::mutex> lock(gWatchLock);
        if (gpWatch != nullptr && gpWatch->look() == look &&
            (look == handlerstest::StatWatch::Look::Stat ? gpWatch->path() == path
                                                         : std::string(path).starts_with(gpWatch->path()))) {
            gpWatch->tell();
        }
    }
    const int flags = look == handlerstest::StatWatch::Look::Stat ? 0 : AT_SYMLINK_NOFOLLOW;
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, pStatus, flags));
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* pStatus) noexcept
{
    return lookUp(path, pStatus, handlerstest::StatWatch::Look::Stat);
}

int stat64(const char* path, struct stat64* pStatus) noexcept
{
    return lookUp(path, reinterpret_cast<struct stat*>(pStatus), handlerstest::StatWatch::Look::Stat);
}

int lstat(const char* path, struct stat* pStatus) noexcept
{
    return lookUp(path, pStatus, handlerstest::StatWatch::Look::LinkStatUnder);
}

int lstat64(const char* path, struct stat64* pStatus) noexcept
{
    return lookUp(path, reinterpret_cast<struct stat*>(pStatus), handlerstest::StatWatch::Look::LinkStatUnder);
}

}  // extern "C"

namespace handlerstest {

StatWatch::StatWatch(std::string path, std::function<void()> seen, Look look)
    : mPath(std::move(path)),
      mSeen(std::move(seen)),
      mLook(look)
{
    const std::lock_guard<std::mutex> lock(gWatchLock);
    gpWatch = this;
}

StatWatch::~StatWatch()
{
    const std::lock_guard<std::mutex> lock(gWatchLock);
    gpWatch = nullptr;
}

}  // namespace handlerstest
