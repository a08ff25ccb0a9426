// File-system calls in plain types: status, times, permissions, unique and
// exclusive creation, the current directory and disk space. The class
// library's QEL_File, QEL_TemporaryFile and path helpers build on these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvane::platform {

// The status record of a file (64-bit fields throughout).
struct FileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;
    uint64_t links = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t rawDevice = 0;
    int64_t size = 0;
    int64_t accessTime = 0;
    int64_t modificationTime = 0;
    int64_t changeTime = 0;
    bool isDirectory = false;
    bool isLink = false;  // only statLink can see a link
};

// Follows symbolic links. Returns 0 or the errno.
int statPath(const char* path, FileStatus& status);

// The status of the path's last name itself: a symbolic link there is not
// followed (isLink tells). Returns 0 or the errno.
int statLink(const char* path, FileStatus& status);

// The status of an open descriptor. Returns 0 or the errno.
int statDescriptor(int fd, FileStatus& status);

// Whether the calling thread may open the path for reading, decided by the
// kernel for the thread's file-system user and groups (so under a
// QEL_PlatformFileIdentity::Scope for that identity, with its supplementary
// groups and any access lists). Returns 0, the errno of the refusal, or
// ENOSYS where the kernel cannot answer for the file-system ids.
int checkReadableByThread(const char* path);

// True for the errors that mean "nothing is there": a missing path, a
// non-directory in its prefix, a name that is too long or not valid.
bool isMissingPathError(int error);

// Sets access and modification times (seconds since 1970). Returns 0 or errno.
int setFileTimes(const char* path, int64_t accessTime, int64_t modificationTime);

// Sets both times to now. Returns 0 or errno.
int touchFile(const char* path);

int changeMode(const char* path, uint32_t mode);

// As changeMode, but a symbolic link at the path is not followed: its mode
// stays as it is and the answer is an error (EOPNOTSUPP or ELOOP). Returns 0
// or the errno.
int changeModeNoFollow(const char* path, uint32_t mode);

// Opens a stream on a file that is never reached through a symbolic link
// (ELOOP then). `mode` is "r", "r+", "w" or "a"; "w" and "a" create a
// missing file with owner read and write only. Null with `error` set on
// failure.
std::FILE* openStreamNoFollow(const char* path, const char* mode, int& error);

// Removes a file (not a directory). Returns 0 or the errno.
int removeFile(const char* path);

// Renames; an existing target is replaced. Returns 0 or the errno.
int renameFile(const char* from, const char* to);

// Creates a new file "<directory>/<prefix>XXXXXX" with mode 0600, opened
// exclusively for reading and writing, and gives its name and descriptor.
// Returns 0 or the errno.
int createUniqueFile(const std::string& directory, const std::string& prefix, std::string& name, int& fd);

// Creates a file that must not exist yet (owner read and write only, never
// through a symbolic link) and attaches a stream with `mode`. Null with
// `error` set on failure.
std::FILE* openExclusive(const char* path, const char* mode, int& error);

// Attaches a stream to a descriptor; on failure the descriptor is closed and
// null comes back with `error` set.
std::FILE* openDescriptorStream(int fd, const char* mode, int& error);

// The current directory, of any length. Returns 0 or the errno.
int currentDirectory(std::string& path);

// Free and total bytes of the file system that holds `path` (the free count
// includes the blocks reserved for the superuser). Returns 0 or the errno.
int diskSpace(const char* path, uint64_t& freeBytes, uint64_t& totalBytes);

}  // namespace korvane::platform
