// Calls for files that hold secrets or that several processes share: private
// directories, access tests, advisory host-wide locks, whole-file replacement
// that never leaves a half-written file behind, a monotonic clock that does
// not wrap, and the memory page size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::platform {

// Creates one directory level with mode 0700 (set explicitly afterwards, so
// the umask cannot widen or narrow it). Returns 0, or the errno (EEXIST when
// something already stands at the path; it is left as it is).
int makePrivateDirectory(const char* path);

// 0 when the calling process may both read and write the path, else the errno.
int checkReadWrite(const char* path);

// Whether the path itself (not what it points to) is a symbolic link. Returns
// 0 or the errno of the status query (isLink is false then).
int linkStatus(const char* path, bool& isLink);

// Opens (creating it with `mode` when missing, never through a symbolic link)
// a file that only serves as the anchor of an advisory lock. The descriptor is
// read-only, so a lock file created by another user with mode 0644 can still
// be locked. Returns 0 or the errno.
int openLockFile(const char* path, uint32_t mode, int& fd);

// Waits for the exclusive advisory lock of the whole file (flock). Locks
// belong to the open descriptor: two descriptors of one process exclude each
// other like two processes do. Returns 0 or the errno.
int lockExclusive(int fd);

// Opens "<directory>/<name>", a lock file that only this process's
// effective user can create or hold. The directory is made with mode 0700
// when missing and must be a directory (not a symbolic link) of that user
// that nobody else may enter; the file is created with mode 0600 when
// missing, opened without following a symbolic link and without waiting (a
// FIFO in its place would block an ordinary open), and must be a regular
// file of that user. Returns 0, or an errno with `problem` saying which path
// was wrong and how.
int openOwnLockFile(const std::string& directory, const std::string& name, int& fd, std::string& problem);

// Takes the exclusive advisory lock (flock), waiting at most
// waitMilliseconds while another descriptor holds it. The wait ends at the
// holder's close of the file (a release, or its end): the kernel reports
// closes of the file, so a waiter tries again as soon as one happens; where
// it cannot report them, every few milliseconds. A holder that unlocks but
// keeps the file open is seen within 100 ms. Returns 0, EWOULDBLOCK when the
// lock stayed held all that time, or the errno.
int lockExclusiveWithin(int fd, uint32_t waitMilliseconds);

// Releases the lock and closes the descriptor. Returns 0 or the errno.
int unlockAndClose(int fd);

// Replaces `target` by a file holding exactly the bytes: they are written to a
// new file "<directory>/<prefix>XXXXXX" (created exclusively, given `mode`
// before anything is written), which is synced, renamed over the target and followed by a sync of the
// directory. The target stays untouched until the rename, so a crash, a full
// disk or a write error leaves either the old or the new contents; a failure
// removes the new file. `directory` must be the target's own directory.
// Returns 0 or the errno of the first failing step.
int replaceFileContents(const std::string& directory, const std::string& prefix, const std::string& target,
                        const void* data, size_t size, uint32_t mode = 0600);

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC), in 64 bits.
uint64_t monotonicMilliseconds();

// The size of a memory page in bytes.
uint32_t memoryPageSize();

}  // namespace korvane::platform
