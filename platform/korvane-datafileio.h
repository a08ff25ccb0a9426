// Descriptor I/O of the data mover's local files over open, read, write,
// lseek and fstat, with the home platform's create flags mapped to Linux:
// no buffering to O_DIRECT (refused with EINVAL, for example on tmpfs: the
// file is opened buffered and the caller is told), write-through to O_DSYNC,
// the sequential-scan hint to posix_fadvise. Backup semantics and share modes
// have no meaning here.
#pragma once

#include <cstdint>

#include "platform/korvane-files.h"

namespace korvane::platform {

constexpr uint32_t kFlagWriteThrough = 0x80000000u;
constexpr uint32_t kFlagNoBuffering = 0x20000000u;
constexpr uint32_t kFlagSequentialScan = 0x08000000u;

enum class DataFileAccess { READ, READ_WRITE, WRITE };
enum class DataFileCreation { OPEN_EXISTING, CREATE_ALWAYS };

// Opens the file; the descriptor or -1 with `error` set. CREATE_ALWAYS makes
// a missing file with mode 0600 (an existing one keeps its mode). `buffered` tells
// whether O_DIRECT was refused and the file opened without it.
int openDataFile(const char* path, DataFileAccess access, DataFileCreation creation, uint32_t flags, int& error,
                 bool& buffered);

// Bytes read or written (0 at the end), or -1 with `error` set; EINTR is
// retried.
int64_t readDataFile(int fd, void* buffer, uint64_t length, int& error);
int64_t writeDataFile(int fd, const void* buffer, uint64_t length, int& error);

// Starts the write-out of the file's dirty pages to its device without
// waiting for it (sync_file_range's write flag over the whole file), so that
// a long sequential write keeps the device busy while it runs instead of
// leaving all of it to the next sync. A hint: nothing is made durable, and
// a file that takes none (a pipe, a file system without write-back) is
// written all the same. 0 or the errno.
int startWriteOut(int fd);
// A second descriptor of fd's open file, closed on exec; -1 with error set.
int duplicateDataFile(int fd, int& error);

// whence 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END. The new offset or -1.
int64_t seekDataFile(int fd, int64_t distance, int whence, int& error);

// access(2) for read permission: 0 or the errno.
int checkReadAccess(const char* path);

// 0 or the errno; the status of a descriptor is statDescriptor's.
int closeDataFile(int fd);

// The file-type bits of a mode and the types the data mover tells apart.
constexpr uint32_t kTypeMask = 0xF000u;
constexpr uint32_t kTypeRegular = 0x8000u;
constexpr uint32_t kTypeDirectory = 0x4000u;
constexpr uint32_t kTypeCharacter = 0x2000u;
constexpr uint32_t kTypeFifo = 0x1000u;

}  // namespace korvane::platform
