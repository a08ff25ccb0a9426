// Private directories, locks and whole-file replacement over POSIX.
#include "platform/korvane-privatefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/korvane-files.h"

namespace korvane::platform {

int makePrivateDirectory(const char* path)
{
    if (::mkdir(path, S_IRWXU) != 0) {
        return errno;
    }
    if (::chmod(path, S_IRWXU) != 0) {
        return errno;
    }
    return 0;
}

int checkReadWrite(const char* path)
{
    return ::access(path, R_OK | W_OK) == 0 ? 0 : errno;
}

int linkStatus(const char* path, bool& isLink)
{
    isLink = false;
    struct stat raw {};
    if (::lstat(path, &raw) != 0) {
        return errno;
    }
    isLink = S_ISLNK(raw.st_mode);
    return 0;
}

int openLockFile(const char* path, uint32_t mode, int& fd)
{
    int opened = ::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (opened < 0) {
        return errno;
    }
    fd = opened;
    return 0;
}

int lockExclusive(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

namespace {

std::string ownerProblem(const std::string& path, const char* kind, const struct stat& status)
{
    return path + " is " + kind + " of uid " + std::to_string(status.st_uid) + ", not of this user (uid " +
           std::to_string(::geteuid()) + ")";
}

}  // namespace

int openOwnLockFile(const std::string& directory, const std::string& name, int& fd, std::string& problem)
{
    if (::mkdir(directory.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        const int error = errno;
        problem = directory + ": " + std::strerror(error);
        return error;
    }
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        const int error = errno;
        problem = directory + ": " + std::strerror(error);
        return error;
    }
    if (!S_ISDIR(status.st_mode)) {
        problem = directory + " is no directory";
        return ENOTDIR;
    }
    if (status.st_uid != ::geteuid()) {
        problem = ownerProblem(directory, "a directory", status);
        return EPERM;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        problem = directory + " is open to other users (mode " + mode + ")";
        return EPERM;
    }
    const std::string path = directory + "/" + name;
    const int opened =
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (opened < 0) {
        const int error = errno;
        problem = path + ": " + std::strerror(error);
        return error;
    }
    if (::fstat(opened, &status) != 0) {
        const int error = errno;
        ::close(opened);
        problem = path + ": " + std::strerror(error);
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(opened);
        problem = path + " is no regular file";
        return EINVAL;
    }
    if (status.st_uid != ::geteuid()) {
        ::close(opened);
        problem = ownerProblem(path, "a file", status);
        return EPERM;
    }
    fd = opened;
    return 0;
}

namespace {

// Watches the lock file's inode for closes: a holder lets go of a flock by
// closing its descriptor (or by ending, which closes it), so each release
// comes with a close event and the waiter tries again at once, instead of
// on a timer after it.
class CloseWatch {
public:
    explicit CloseWatch(int fd)
    {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd < 0) {
            return;
        }
        // The descriptor's own name: the watch is on the inode it holds,
        // whatever path it was opened by.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::inotify_add_watch(mFd, self.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~CloseWatch()
    {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    bool isOpen() const { return mFd >= 0; }

    // Waits up to `milliseconds` for a close of the file; the events read
    // are dropped, since any close may be the release.
    void wait(uint64_t milliseconds) const
    {
        pollfd ready{mFd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(milliseconds)) > 0) {
            alignas(inotify_event) char events[4096];
            while (::read(mFd, events, sizeof events) > 0) {
            }
        }
    }

private:
    int mFd = -1;
};

}  // namespace

int lockExclusiveWithin(int fd, uint32_t waitMilliseconds)
{
    // Without a watch (no inotify, no /proc), tried again on this timer.
    constexpr uint64_t kRetryMilliseconds = 5;
    // A holder that unlocks without closing sends no event: seen this late.
    constexpr uint64_t kLongestUnseenRelease = 100;
    const uint64_t deadline = monotonicMilliseconds() + waitMilliseconds;
    std::unique_ptr<CloseWatch> pWatch;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        const uint64_t now = monotonicMilliseconds();
        if (now >= deadline) {
            return EWOULDBLOCK;
        }
        if (!pWatch) {
            // Watched from here on, then tried once more: a release between
            // the last try and the watch has no event to wait for.
            pWatch = std::make_unique<CloseWatch>(fd);
            if (pWatch->isOpen()) {
                continue;
            }
        }
        if (pWatch->isOpen()) {
            pWatch->wait(std::min(kLongestUnseenRelease, deadline - now));
            continue;
        }
        const uint64_t pause = std::min(kRetryMilliseconds, deadline - now);
        const timespec interval{0, static_cast<long>(pause * 1000000u)};
        ::nanosleep(&interval, nullptr);
    }
}

int unlockAndClose(int fd)
{
    int error = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

namespace {

int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int syncDirectory(const std::string& directory)
{
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems refuse to sync a directory; the rename is done then.
    return error == EINVAL ? 0 : error;
}

}  // namespace

int replaceFileContents(const std::string& directory, const std::string& prefix, const std::string& target,
                        const void* data, size_t size, uint32_t mode)
{
    std::string temporary;
    int fd = -1;
    int error = createUniqueFile(directory, prefix, temporary, fd);
    if (error != 0) {
        return error;
    }
    // Set explicitly, so the umask cannot narrow a file that others read.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = writeAll(fd, static_cast<const char*>(data), size);
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return syncDirectory(directory);
}

uint64_t monotonicMilliseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint32_t memoryPageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint32_t>(size) : 4096u;
}

}  // namespace korvane::platform
