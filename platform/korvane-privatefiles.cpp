// Private directories, locks and whole-file replacement over POSIX.
#include "platform/korvane-privatefiles.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/korvane-files.h"

namespace korvane::platform {

int makePrivateDirectory(const char* path) {
    if (::mkdir(path, S_IRWXU) != 0) {
        return errno;
    }
    if (::chmod(path, S_IRWXU) != 0) {
        return errno;
    }
    return 0;
}

int checkReadWrite(const char* path) {
    return ::access(path, R_OK | W_OK) == 0 ? 0 : errno;
}

int linkStatus(const char* path, bool& isLink) {
    isLink = false;
    struct stat raw {};
    if (::lstat(path, &raw) != 0) {
        return errno;
    }
    isLink = S_ISLNK(raw.st_mode);
    return 0;
}

int openLockFile(const char* path, uint32_t mode, int& fd) {
    int opened = ::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (opened < 0) {
        return errno;
    }
    fd = opened;
    return 0;
}

int lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int unlockAndClose(int fd) {
    int error = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

namespace {

int writeAll(int fd, const char* data, size_t size) {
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

int syncDirectory(const std::string& directory) {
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

int replaceFileContents(const std::string& directory, const std::string& prefix,
                        const std::string& target, const void* data, size_t size, uint32_t mode) {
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

uint64_t monotonicMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint32_t memoryPageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint32_t>(size) : 4096u;
}

}  // namespace korvane::platform
