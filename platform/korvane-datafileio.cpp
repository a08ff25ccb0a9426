// Descriptor I/O of local data files over POSIX.
#include "platform/korvane-datafileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

static_assert(S_IFMT == kTypeMask && S_IFREG == kTypeRegular && S_IFDIR == kTypeDirectory &&
                  S_IFCHR == kTypeCharacter && S_IFIFO == kTypeFifo,
              "the stored mode bits are the Linux ones");

namespace {

int openOnce(const char* path, int openFlags, int& error)
{
    for (;;) {
        // A new file is its owner's alone while it is written: a restore
        // gives it its stored mode only at the close, and one that fails
        // leaves nothing that others may read.
        const int fd = ::open(path, openFlags | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

}  // namespace

int openDataFile(const char* path, DataFileAccess access, DataFileCreation creation, uint32_t flags, int& error,
                 bool& buffered)
{
    buffered = false;
    int openFlags = access == DataFileAccess::READ ? O_RDONLY : access == DataFileAccess::WRITE ? O_WRONLY : O_RDWR;
    if (creation == DataFileCreation::CREATE_ALWAYS) {
        openFlags |= O_CREAT | O_TRUNC;
    }
    if ((flags & kFlagWriteThrough) != 0) {
        openFlags |= O_DSYNC;
    }
    int fd = -1;
    if ((flags & kFlagNoBuffering) != 0) {
        fd = openOnce(path, openFlags | O_DIRECT, error);
        if (fd < 0 && error == EINVAL) {
            buffered = true;
            fd = openOnce(path, openFlags, error);
        }
    } else {
        fd = openOnce(path, openFlags, error);
    }
    if (fd >= 0 && (flags & kFlagSequentialScan) != 0) {
        // A hint only; a file that takes none (a pipe) is read all the same.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return fd;
}

int64_t readDataFile(int fd, void* buffer, uint64_t length, int& error)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(length));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

int64_t writeDataFile(int fd, const void* buffer, uint64_t length, int& error)
{
    for (;;) {
        const ssize_t n = ::write(fd, buffer, static_cast<size_t>(length));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

int startWriteOut(int fd)
{
    // Pages already on their way are not waited for; only the dirty ones
    // are queued.
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
}

int duplicateDataFile(int fd, int& error)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    error = copy < 0 ? errno : 0;
    return copy;
}

int64_t seekDataFile(int fd, int64_t distance, int whence, int& error)
{
    const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    const off_t offset = ::lseek(fd, static_cast<off_t>(distance), how);
    if (offset < 0) {
        error = errno;
        return -1;
    }
    return offset;
}

int checkReadAccess(const char* path)
{
    return ::access(path, R_OK) == 0 ? 0 : errno;
}

int closeDataFile(int fd)
{
    // A close interrupted by a signal has still released the descriptor.
    if (::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

}  // namespace korvane::platform
