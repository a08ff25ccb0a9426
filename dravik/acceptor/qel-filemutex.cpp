/*
 * Locks a path against other processes through one locked descriptor and against other threads
 * through a mutex, both kept in a record that the file mutexes of the path share. The constructor
 * finds or makes the record; lock takes the record's mutex first and touches the file only for the
 * first hold, and release undoes this in reverse order. Two counts run side by side: the record's
 * holds decide when the file is opened and closed, mHolds what this object may give back.
 */
#include "dravik/acceptor/qel-filemutex.h"

#include <map>
#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-privatefiles.h"

struct QEL_FileMutex::Record {
    QEL_Mutex mutex;  // held by the thread that holds the path, once per hold
    int fd = -1;      // carries the host-wide lock while holds > 0
    int32_t holds = 0;
};

namespace {

// Records by path. The map holds them weakly, so a record goes when the last
// file mutex of its path goes; its deleter takes the entry out.
struct RecordTable {
    QEL_Mutex mutex;
    // Held as void because Record is private to QEL_FileMutex; recordFor, which fills the map,
    // casts back.
    std::map<std::string, std::weak_ptr<void>> records;
};

RecordTable& recordTable()
{
    static RecordTable* pTable = new RecordTable();  // lives for the process
    return *pTable;
}

std::string keyOf(const QEL_CString& fileName)
{
    return std::string(fileName.data(), fileName.length());
}

}  // namespace

std::shared_ptr<QEL_FileMutex::Record> QEL_FileMutex::recordFor(const QEL_CString& fileName)
{
    RecordTable& table = recordTable();
    const std::string key = keyOf(fileName);
    // Held over both lookup and entry, so two threads that ask for a new path at once get the same
    // record.
    QEL_MutexLock lock(&table.mutex);
    std::weak_ptr<void>& entry = table.records[key];
    if (std::shared_ptr<void> existing = entry.lock()) {
        return std::static_pointer_cast<Record>(existing);
    }
    // Before this deleter gets the table's mutex, another thread may have found the entry expired
    // and put a new record there. Erasing that one would give the next file mutex of the path yet
    // another record, and the two would no longer share a lock.
    std::shared_ptr<Record> pRecord(new Record(), [key](Record* pGone) {
        {
            RecordTable& records = recordTable();
            QEL_MutexLock tableLock(&records.mutex);
            auto found = records.records.find(key);
            // A new record of the same path may already stand there.
            if (found != records.records.end() && found->second.expired()) {
                records.records.erase(found);
            }
        }
        delete pGone;
    });
    entry = pRecord;
    return pRecord;
}

QEL_FileMutex::QEL_FileMutex(const QEL_CString& fileName) : mFileName(fileName), mpRecord(recordFor(fileName)) {}

QEL_FileMutex::~QEL_FileMutex()
{
    if (!mpRecord->mutex.isHeldByCurrentThread()) {
        return;
    }
    // release lowers mHolds before it can throw, so the loop ends even if every round fails: with
    // mHolds at 2 it runs twice. An exception leaving the destructor would end the process.
    while (mHolds > 0) {
        try {
            release();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(APPLICATION_MIN,
                      "releasing " << mFileName.data() << " failed: " << exception.getMessage().toAscii().data());
        }
    }
}

QEL_FileMutex& QEL_FileMutex::operator=(const QEL_FileMutex& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

void QEL_FileMutex::lock()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    Record& record = *mpRecord;
    record.mutex.lock();
    // Example: one thread locks through A, then through B on the same path. A opens the file
    // (holds 1), B only counts (holds 2); A's unlock leaves 1 and the file stays locked, B's
    // leaves 0 and closes it.
    if (record.holds == 0) {
        int fd = -1;
        int error = korvane::platform::openLockFile(mFileName.data(), 0600, fd);
        if (error != 0) {
            // Both failure paths give the mutex back with the counts untouched, so a later lock
            // starts again with opening the file.
            record.mutex.unlock();
            throw QEL_FileIOException(mFileName, error, QEL_FileIOException::OPEN);
        }
        error = korvane::platform::lockExclusive(fd);
        if (error != 0) {
            korvane::platform::unlockAndClose(fd);
            record.mutex.unlock();
            throw QEL_ErrnoException(error, __FILE__, __LINE__);
        }
        record.fd = fd;
    }
    ++record.holds;
    ++mHolds;
    QEL_TRACE(APPLICATION_MAX, "locked " << mFileName.data() << " holds=" << record.holds);
}

// Holding the path is not enough: a thread that locked it through another file mutex is refused
// here, since this object's mHolds is 0.
void QEL_FileMutex::unlock()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // mHolds may only be read by the thread that holds the record's mutex.
    if (!mpRecord->mutex.isHeldByCurrentThread() || mHolds == 0) {
        QEL_TRACE(APPLICATION_MIN, "unlock of " << mFileName.data() << " without a hold");
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    release();
}

void QEL_FileMutex::release()
{
    Record& record = *mpRecord;
    --mHolds;
    int error = 0;
    if (--record.holds == 0) {
        error = korvane::platform::unlockAndClose(record.fd);
        record.fd = -1;
    }
    QEL_TRACE(APPLICATION_MAX, "unlocked " << mFileName.data() << " holds=" << record.holds);
    // The error is kept until the mutex is given back; thrown earlier, it would leave other
    // threads waiting for good.
    record.mutex.unlock();
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}
