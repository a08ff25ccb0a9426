#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-cstring.h"

// An exclusive lock named by a file, shared by the processes of one host: an
// advisory whole-file lock (flock) on the named file, which is created with
// mode 0600 when missing and never opened through a symbolic link.
//
// Within one process the lock is re-entrant. Every file mutex of one path
// shares one record: a recursive mutex, the one descriptor that carries the
// host-wide lock, and the number of holds. The first hold opens and locks the
// file, the last release unlocks and closes it; a thread that holds the path
// may lock it again, other threads of the process wait on the record's mutex.
// A second descriptor is never opened for a held path, because two
// descriptors of one process exclude each other and a nested lock would wait
// for itself. Paths are compared as given: two spellings of one file are two
// records, and nesting across them would deadlock.
//
// Waits have no limit.
//
// Threading: a record's descriptor and hold count, and each file mutex's own
// hold count, change only while the record's mutex is held; the table of
// records is guarded by a process-wide mutex, taken only while a record is
// found or made, never while a record's mutex is waited for. Any thread may
// lock; only the thread that holds a path unlocks it. One file mutex object
// may be shared by threads.
class QEL_FileMutex {
public:
    explicit QEL_FileMutex(const QEL_CString& fileName);
    // Releases the holds this object still has when the calling thread owns
    // them; holds of another thread cannot be given back from here.
    virtual ~QEL_FileMutex();

    QEL_FileMutex(const QEL_FileMutex&) = delete;
    // Only to itself; any other assignment raises QEL_IllegalAccessException
    // VQM9201E.
    QEL_FileMutex& operator=(const QEL_FileMutex& other);

    // Blocks until this thread holds the path. A file that cannot be opened
    // raises QEL_FileIOException VQM4008E, a failing lock QEL_ErrnoException
    // VQM9208E; the hold is not taken then.
    void lock();
    // Gives back one hold of this object. Without one held by the calling
    // thread, raises QEL_IllegalAccessException VQM9201E and changes nothing.
    // When the host-wide lock cannot be released cleanly the descriptor is
    // still closed (which releases it) and QEL_ErrnoException VQM9208E follows.
    void unlock();

    const QEL_CString& getFileName() const { return mFileName; }

private:
    struct Record;
    // The path's record, made when no file mutex of the path exists.
    static std::shared_ptr<Record> recordFor(const QEL_CString& fileName);
    void release();

    QEL_CString mFileName;
    std::shared_ptr<Record> mpRecord;  // shared with every file mutex of the path
    int32_t mHolds = 0;                // holds taken through this object; under the record's mutex
};
