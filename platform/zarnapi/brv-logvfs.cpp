#include "platform/zarnapi/brv-logvfs.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {
// SQLite's own default layer on this system, the one wrapped.
constexpr const char* kSystemLayer = "unix";
// A commit of one object is about 13 frames of 4 KiB and their headers;
// a transaction of many objects writes in pieces of this size. The default
// layer takes at most 128 KiB less one byte in a write (it keeps the low 17
// bits of the length: SQLite itself writes no more than a page of 64 KiB).
constexpr size_t kMostGathered = size_t(64) << 10;

// The state of a log's file; the default layer's file follows it in the
// space SQLite gives each open file.
struct LogFile {
    sqlite3_file base;
    sqlite3_file* inner = nullptr;
    bool gathering = false;
    int failed = SQLITE_OK;  // a gathered write that failed, answered until the close
    sqlite3_int64 start = 0;
    std::vector<char> bytes;
};

sqlite3_vfs* real(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

LogFile* log(sqlite3_file* file)
{
    return reinterpret_cast<LogFile*>(file);
}

const sqlite3_io_methods* innerMethods(sqlite3_file* file)
{
    return log(file)->inner->pMethods;
}

int writeGathered(LogFile* f)
{
    if (f->failed != SQLITE_OK || f->bytes.empty())
        return f->failed;
    const int rc = f->inner->pMethods->xWrite(f->inner, f->bytes.data(), static_cast<int>(f->bytes.size()), f->start);
    f->bytes.clear();
    if (rc != SQLITE_OK)
        f->failed = rc;
    return rc;
}

// Writes what is gathered before a use of the file that may depend on it.
int settle(sqlite3_file* file)
{
    return writeGathered(log(file));
}

int logClose(sqlite3_file* file)
{
    LogFile* f = log(file);
    int rc = writeGathered(f);
    const int closed = f->inner->pMethods->xClose(f->inner);
    f->~LogFile();
    return rc != SQLITE_OK ? rc : closed;
}

int logRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xRead(log(file)->inner, data, amount, offset);
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    LogFile* f = log(file);
    if (f->failed != SQLITE_OK)
        return f->failed;
    const size_t length = static_cast<size_t>(amount);
    if (!f->bytes.empty() && (!f->gathering || offset != f->start + static_cast<sqlite3_int64>(f->bytes.size()) ||
                              f->bytes.size() + length > kMostGathered)) {
        if (int rc = writeGathered(f))
            return rc;
    }
    if (!f->gathering || length >= kMostGathered)
        return f->inner->pMethods->xWrite(f->inner, data, amount, offset);
    if (f->bytes.empty())
        f->start = offset;
    const char* p = static_cast<const char*>(data);
    f->bytes.insert(f->bytes.end(), p, p + length);
    return SQLITE_OK;
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xTruncate(log(file)->inner, size);
}

int logSync(sqlite3_file* file, int flags)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xSync(log(file)->inner, flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xFileSize(log(file)->inner, size);
}

int logLock(sqlite3_file* file, int level)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xLock(log(file)->inner, level);
}

int logUnlock(sqlite3_file* file, int level)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xUnlock(log(file)->inner, level);
}

int logCheckReservedLock(sqlite3_file* file, int* out)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xCheckReservedLock(log(file)->inner, out);
}

int logFileControl(sqlite3_file* file, int op, void* arg)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xFileControl(log(file)->inner, op, arg);
}

int logSectorSize(sqlite3_file* file)
{
    return innerMethods(file)->xSectorSize(log(file)->inner);
}

int logDeviceCharacteristics(sqlite3_file* file)
{
    return innerMethods(file)->xDeviceCharacteristics(log(file)->inner);
}

int logShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xShmMap(log(file)->inner, region, size, extend, out);
}

int logShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xShmLock(log(file)->inner, offset, n, flags);
}

void logShmBarrier(sqlite3_file* file)
{
    // A failure is answered by the next call on the file.
    settle(file);
    innerMethods(file)->xShmBarrier(log(file)->inner);
}

int logShmUnmap(sqlite3_file* file, int deleteFlag)
{
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xShmUnmap(log(file)->inner, deleteFlag);
}

int logFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    *out = nullptr;
    if (int rc = settle(file))
        return rc;
    return innerMethods(file)->xFetch(log(file)->inner, offset, amount, out);
}

int logUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p)
{
    return innerMethods(file)->xUnfetch(log(file)->inner, offset, p);
}

const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    logLock,
    logUnlock,
    logCheckReservedLock,
    logFileControl,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* inner = real(vfs);
    // Only a log whose file layer has the shared index calls can be
    // wrapped whole; everything else is the default layer's file as it is.
    if ((flags & SQLITE_OPEN_WAL) == 0)
        return inner->xOpen(inner, name, file, flags, outFlags);
    LogFile* f = new (file) LogFile();
    f->base.pMethods = nullptr;
    f->inner = reinterpret_cast<sqlite3_file*>(f + 1);
    f->inner->pMethods = nullptr;
    const int rc = inner->xOpen(inner, name, f->inner, flags, outFlags);
    if (rc != SQLITE_OK || f->inner->pMethods == nullptr || f->inner->pMethods->iVersion < 3) {
        if (rc == SQLITE_OK && f->inner->pMethods != nullptr)
            f->inner->pMethods->xClose(f->inner);
        f->~LogFile();
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return real(vfs)->xDelete(real(vfs), name, syncDir);
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return real(vfs)->xAccess(real(vfs), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return real(vfs)->xFullPathname(real(vfs), name, size, out);
}

void* vfsDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return real(vfs)->xDlOpen(real(vfs), name);
}

void vfsDlError(sqlite3_vfs* vfs, int size, char* out)
{
    real(vfs)->xDlError(real(vfs), size, out);
}

void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return real(vfs)->xDlSym(real(vfs), handle, symbol);
}

void vfsDlClose(sqlite3_vfs* vfs, void* handle)
{
    real(vfs)->xDlClose(real(vfs), handle);
}

int vfsRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return real(vfs)->xRandomness(real(vfs), size, out);
}

int vfsSleep(sqlite3_vfs* vfs, int micros)
{
    return real(vfs)->xSleep(real(vfs), micros);
}

int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return real(vfs)->xCurrentTime(real(vfs), out);
}

int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    return real(vfs)->xGetLastError ? real(vfs)->xGetLastError(real(vfs), size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return real(vfs)->xCurrentTimeInt64(real(vfs), out);
}

// Registered once a process; taken out of SQLite's list when the library
// goes (its unloading by the media library), so no list names a layer
// whose code is gone.
struct Registration {
    sqlite3_vfs vfs{};
    // Named after the registration itself: a program that holds two copies
    // of the store (the library and a tool's own) registers two layers, and
    // each copy's connections must open through its own.
    char name[48] = {};
    std::once_flag once;
    bool registered = false;
    ~Registration()
    {
        if (registered)
            sqlite3_vfs_unregister(&vfs);
    }
};
Registration gRegistration;
}  // namespace

const char* BRV_LogVfs::name()
{
    std::call_once(gRegistration.once, [] {
        sqlite3_vfs* inner = sqlite3_vfs_find(kSystemLayer);
        // Without the system's layer of the expected kind the connection
        // opens through the default one, and its log never gathers.
        if (inner == nullptr || inner->iVersion < 2 || inner->xCurrentTimeInt64 == nullptr)
            return;
        sqlite3_vfs& v = gRegistration.vfs;
        v.iVersion = 2;
        v.szOsFile = static_cast<int>(sizeof(LogFile)) + inner->szOsFile;
        v.mxPathname = inner->mxPathname;
        std::snprintf(gRegistration.name, sizeof gRegistration.name, "brv-log-%p",
                      static_cast<void*>(&gRegistration));
        v.zName = gRegistration.name;
        v.pAppData = inner;
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xDlOpen = vfsDlOpen;
        v.xDlError = vfsDlError;
        v.xDlSym = vfsDlSym;
        v.xDlClose = vfsDlClose;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        gRegistration.registered = sqlite3_vfs_register(&v, 0) == SQLITE_OK;
    });
    // A process that made another layer its default (a test counting
    // syncs, a tool of its own) keeps it for its connections.
    if (!gRegistration.registered || sqlite3_vfs_find(nullptr) != gRegistration.vfs.pAppData)
        return nullptr;
    return gRegistration.name;
}

bool BRV_LogVfs::setGathering(sqlite3_file* file, bool on, int* rc)
{
    if (rc != nullptr)
        *rc = SQLITE_OK;
    if (file == nullptr || file->pMethods != &kLogMethods)
        return false;
    LogFile* f = log(file);
    f->gathering = on;
    if (!on) {
        const int written = writeGathered(f);
        if (rc != nullptr)
            *rc = written;
        // The commit that lost a write has failed or is answered as failed
        // here; the next begins behind the last frames the index names.
        f->failed = SQLITE_OK;
    }
    return true;
}
