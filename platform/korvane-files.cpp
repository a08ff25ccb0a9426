// File-system calls over POSIX.
#include "platform/korvane-files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace korvane::platform {

namespace {

// Shared by the three status calls, which reach it only after success, so a failed call leaves the
// caller's record untouched. The times are whole seconds; the nanosecond part is dropped.
void fillStatus(const struct stat& raw, FileStatus& status)
{
    status.device = raw.st_dev;
    status.inode = raw.st_ino;
    status.mode = raw.st_mode;
    status.links = raw.st_nlink;
    status.uid = raw.st_uid;
    status.gid = raw.st_gid;
    status.rawDevice = raw.st_rdev;
    status.size = raw.st_size;
    status.accessTime = raw.st_atime;
    status.modificationTime = raw.st_mtime;
    status.changeTime = raw.st_ctime;
    status.isDirectory = S_ISDIR(raw.st_mode);
    status.isLink = S_ISLNK(raw.st_mode);
}

}  // namespace

int statPath(const char* path, FileStatus& status)
{
    struct stat raw {};
    if (::stat(path, &raw) != 0) {
        return errno;
    }
    fillStatus(raw, status);
    return 0;
}

int statLink(const char* path, FileStatus& status)
{
    struct stat raw {};
    if (::lstat(path, &raw) != 0) {
        return errno;
    }
    fillStatus(raw, status);
    return 0;
}

int statDescriptor(int fd, FileStatus& status)
{
    struct stat raw {};
    if (::fstat(fd, &raw) != 0) {
        return errno;
    }
    fillStatus(raw, status);
    return 0;
}

int checkReadableByThread(const char* path)
{
    // The system call itself: the C library's faccessat, where the kernel
    // lacks faccessat2, decides from the effective ids instead of the
    // file-system ids.
    if (::syscall(SYS_faccessat2, AT_FDCWD, path, R_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return 0;
}

bool isMissingPathError(int error)
{
    // Other errors, such as EACCES, give false: a path that cannot be reached may still exist and
    // must not pass for a missing one.
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EINVAL;
}

int setFileTimes(const char* path, int64_t accessTime, int64_t modificationTime)
{
    // The braces zero the nanoseconds, so both times land exactly on the given second.
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(accessTime);
    times[1].tv_sec = static_cast<time_t>(modificationTime);
    if (utimensat(AT_FDCWD, path, times, 0) != 0) {
        return errno;
    }
    return 0;
}

int touchFile(const char* path)
{
    // A null times array means now for both times, and the kernel grants that to a caller with
    // write access, not only to the owner.
    if (utimensat(AT_FDCWD, path, nullptr, 0) != 0) {
        return errno;
    }
    return 0;
}

int changeMode(const char* path, uint32_t mode)
{
    if (::chmod(path, static_cast<mode_t>(mode)) != 0) {
        return errno;
    }
    return 0;
}

int changeModeNoFollow(const char* path, uint32_t mode)
{
    if (::fchmodat(AT_FDCWD, path, static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return 0;
}

std::FILE* openStreamNoFollow(const char* path, const char* mode, int& error)
{
    // The match is exact: "rb" or "w+" ends in EINVAL before anything is opened or created.
    const std::string kind(mode);
    int flags = O_NOFOLLOW | O_CLOEXEC;
    if (kind == "r") {
        flags |= O_RDONLY;
    } else if (kind == "r+") {
        flags |= O_RDWR;
    } else if (kind == "w") {
        // The truncation has to happen here, since fdopen with "w" does not empty the file.
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    } else if (kind == "a") {
        flags |= O_WRONLY | O_CREAT | O_APPEND;
    } else {
        error = EINVAL;
        return nullptr;
    }
    // The permission bits count only when this call creates the file; an existing one keeps its
    // mode.
    const int fd = ::open(path, flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // From here the descriptor belongs to openDescriptorStream, which closes it on failure and
    // sets error to 0 on success.
    return openDescriptorStream(fd, mode, error);
}

int removeFile(const char* path)
{
    if (::unlink(path) != 0) {
        return errno;
    }
    return 0;
}

int renameFile(const char* from, const char* to)
{
    if (::rename(from, to) != 0) {
        return errno;
    }
    return 0;
}

// The name and descriptor are handed over only on success. Directory "/tmp" and prefix "a" give
// the pattern "/tmp/aXXXXXX"; an empty directory gives "/aXXXXXX", in the root.
int createUniqueFile(const std::string& directory, const std::string& prefix, std::string& name, int& fd)
{
    std::string pattern = directory;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix;
    pattern += "XXXXXX";
    // mkostemp writes the chosen name over the six X in place, so it needs a writable copy with
    // its own terminator.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int created = mkostemp(buffer.data(), O_CLOEXEC);
    if (created < 0) {
        return errno;
    }
    // mkstemp already creates 0600; the explicit mode keeps that true whatever
    // the C library does.
    if (fchmod(created, S_IRUSR | S_IWUSR) != 0) {
        // Saved first, because close and unlink may overwrite errno. The new file is removed, so a
        // failure leaves nothing behind.
        int error = errno;
        close(created);
        unlink(buffer.data());
        return error;
    }
    name = buffer.data();
    fd = created;
    return 0;
}

std::FILE* openExclusive(const char* path, const char* mode, int& error)
{
    // With O_EXCL an existing name gives EEXIST. The descriptor is opened for both directions, so
    // a reading or a writing stream mode fits it.
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return openDescriptorStream(fd, mode, error);
}

std::FILE* openDescriptorStream(int fd, const char* mode, int& error)
{
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        // Read before close, which may change errno.
        error = errno;
        close(fd);
        return nullptr;
    }
    error = 0;
    return stream;
}

int currentDirectory(std::string& path)
{
    std::vector<char> buffer(256);
    // ERANGE means the buffer is too small, so it doubles from 256 bytes up to 1048576; if that is
    // still too short, ERANGE goes back to the caller.
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            path = buffer.data();
            return 0;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) {
            return errno;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int diskSpace(const char* path, uint64_t& freeBytes, uint64_t& totalBytes)
{
    struct statvfs raw {};
    if (statvfs(path, &raw) != 0) {
        return errno;
    }
    // Block counts are in units of f_frsize; f_bsize stands in where that is zero. With a unit of
    // 4096, 1000 free blocks make 4096000 bytes.
    uint64_t unit = raw.f_frsize != 0 ? raw.f_frsize : raw.f_bsize;
    freeBytes = static_cast<uint64_t>(raw.f_bfree) * unit;
    totalBytes = static_cast<uint64_t>(raw.f_blocks) * unit;
    return 0;
}

}  // namespace korvane::platform
