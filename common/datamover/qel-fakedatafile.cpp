/*
 * Simulates the data file of a backup or restore: a backup answers from sizes and offsets, while a
 * restore fills a throwaway file whose length a group bounds. openForRestore fetches that group
 * from the process-wide manager, which must be installed by then. write compares the bytes since
 * the last rewind with the current limit, asks the group for the next one and starts over at
 * offset 0 when the limit stops growing. Under disk simulation the restore calls return early, and
 * the destructor removes only a file that createRestoreFileHandle made.
 */
#include "common/datamover/qel-fakedatafile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "common/datamover/qel-multiplefilebasedgrouping.h"
#include "common/datamover/qel-singlefilebasedgrouping.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-resourcenotavailableexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-datafileio.h"
#include "platform/korvane-files.h"

namespace io = korvane::platform;

namespace {

// A function-local static is built on first use, so the lock is ready even if the manager is
// installed during static initialisation.
std::mutex& managerLock()
{
    static std::mutex lock;
    return lock;
}

// Touch the slot only while managerLock is held, as its three users here do.
std::unique_ptr<QEL_FakeDataFile::FileGroupManager>& managerSlot()
{
    static std::unique_ptr<QEL_FakeDataFile::FileGroupManager> slot;
    return slot;
}

// The caller passes its own __LINE__, so the message points at the refused call and not at this
// helper.
[[noreturn]] void illegalAccess(int32_t line)
{
    raiseIllegalAccess(__FILE__, line);
}

[[noreturn]] void illegalState(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
}

}  // namespace

QEL_FakeDataFile::QEL_FakeDataFile(const QEL_FakeMode& fakeMode)
    : QEL_DataFile(fakeMode),
      mFakeFileCreated(false),
      mCurrentLimit(0),
      mRewindOffset(0)
{}

QEL_FakeDataFile::~QEL_FakeDataFile()
{
    // A backup's descriptor carries the name of the real source file, so without this test the
    // remove below would delete the user's data.
    if (!mFakeFileCreated) {
        return;
    }
    // Closing, removing and leaving the group have separate try blocks, so a failure in one does
    // not skip the next. An exception that left the destructor would end the process.
    try {
        mFileDescriptor.close();
    } catch (...) {
        QEL_TRACE(FILEIO_MIN, "closing the simulated file failed; ignored.");
    }
    try {
        QEL_File::remove(mFileDescriptor.getName().toAscii());
    } catch (...) {
        QEL_TRACE(FILEIO_MIN, "removing the simulated file failed; ignored.");
    }
    try {
        if (mpcFileGroup.get() != nullptr) {
            mpcFileGroup->removeFile(mGroupFileName);
        }
    } catch (...) {
        QEL_TRACE(FILEIO_MIN, "leaving the file group failed; ignored.");
    }
}

void QEL_FakeDataFile::setFileGroupManager(std::unique_ptr<FileGroupManager> pManager)
{
    // Test and store happen under one lock, so of two threads that install at once only one
    // succeeds.
    std::lock_guard<std::mutex> lock(managerLock());
    if (managerSlot()) {
        illegalAccess(__LINE__);
    }
    managerSlot() = std::move(pManager);
}

// The caller uses the reference after the lock is released. That works because a filled slot is
// not replaced; only resetFileGroupManagerForTesting destroys the manager, so no data file may be
// using it then.
QEL_FakeDataFile::FileGroupManager& QEL_FakeDataFile::getFileGroupManager()
{
    std::lock_guard<std::mutex> lock(managerLock());
    if (!managerSlot()) {
        illegalAccess(__LINE__);
    }
    return *managerSlot();
}

std::unique_ptr<QEL_FakeDataFile::FileGroupManager> QEL_FakeDataFile::createFileGroupManager(int32_t fileSizeLimit,
                                                                                             uint64_t sessionLimit,
                                                                                             int64_t blockSize)
{
    if (fileSizeLimit == 0) {
        return std::make_unique<QEL_SingleFileBasedGrouping::NoLimitFileGroupManager>();
    }
    // With a limit of 25 and 4 sessions the manager gets the fraction 0.25, a reserve of 0.1 and 8
    // * 4 = 32 files.
    if (fileSizeLimit >= 1 && fileSizeLimit <= 99) {
        return std::make_unique<QEL_MultipleFileBasedGrouping::DirectoryBasedGroupManager>(
            static_cast<float>(fileSizeLimit) / 100.0f, 0.1f, static_cast<int64_t>(8 * sessionLimit), blockSize);
    }
    // Negative limits end up here too: the cast through int64_t extends the sign, so -1 becomes
    // 2^64 - 1.
    return std::make_unique<QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager>(
        static_cast<uint64_t>(static_cast<int64_t>(fileSizeLimit)));
}

void QEL_FakeDataFile::resetFileGroupManagerForTesting()
{
    std::lock_guard<std::mutex> lock(managerLock());
    managerSlot().reset();
}

bool QEL_FakeDataFile::isDiskSimulation() const
{
    return getFakeMode().isEnabled() && getFakeMode().isDiskDoNothing();
}

QEL_DataFile::PropertyTable& QEL_FakeDataFile::openForBackup(const QEL_WString& fileName, FileAttributes& attributes,
                                                             QEL_OnlyPointer<MetaInfo> pMetaInfo)
{
    QEL_TRACE(FILEIO_MIN, "openForBackup(" << fileName.toAscii().data() << ")");
    mFileName = fileName;
    mpoMetaInfo = std::move(pMetaInfo);
    if (mpoMetaInfo.get() == nullptr) {
        illegalState(__LINE__);
    }
    mPropertyTable.addProperties(mpoMetaInfo->getPropertyTable());
    // Nothing is opened: the descriptor holds just the name, with -1 as the handle.
    mFileDescriptor = FileDescriptor(fileName, -1);
    QEL_TRACE(FILEIO_MIN, "fake mode detected");

    FileStatus status;
    if (mpoMetaInfo->isFileReadToEOF()) {
        status = getFileStatus();
    } else {
        // A simulated file of the size the daemon named, which need not exist.
        status.status.mode = io::kTypeRegular | 0644u;
        status.status.links = 1;
        status.status.size = mpoMetaInfo->getFileEndOffset();
    }
    fillAttributes(status, attributes);
    mpoMetaInfo->updateFileAttributes(attributes, status, *this);
    // read works with one file offset and one file end, so a data start other than 0 or a stream
    // that is not read to its end is refused.
    if (mpoMetaInfo->getDataStartOffset() != 0 || !mpoMetaInfo->isReadToEOS()) {
        illegalState(__LINE__);
    }
    // Under disk simulation seek returns the distance unchanged and stores no position. The
    // comparison therefore holds there, and mCurrentFileOffset has to be set by hand below.
    const int64_t start = mpoMetaInfo->getFileStartOffset();
    if (seek(start, 0) != start) {
        throw QEL_FileIOException(fileName.toAscii(),
                                  QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), int32_t(__LINE__)),
                                  QEL_FileIOException::OPEN);
    }
    mCurrentFileOffset = start;
    mFileReadToEOF = mpoMetaInfo->isFileReadToEOF();
    // read does not look at the end offset when mFileReadToEOF is set, so 0 is only a filler in
    // that case.
    mFileEndOffset = mFileReadToEOF ? 0 : mpoMetaInfo->getFileEndOffset();
    return mPropertyTable;
}

int32_t QEL_FakeDataFile::read(char* /*buffer*/, uint32_t length)
{
    // Only a pipe is still read to its end here; nothing is read, so no end
    // would ever come: it ends at once.
    if (mFileReadToEOF) {
        length = 0;
    }
    // Cuts the last read to what is left: with the end at 100, offset 80 and length 50 it returns
    // 20, and the next call returns 0. The maximum with 0 keeps an offset beyond the end from
    // turning into a huge unsigned length.
    if (!mFileReadToEOF && mCurrentFileOffset + static_cast<int64_t>(length) > mFileEndOffset) {
        length = static_cast<uint32_t>(std::max<int64_t>(0, mFileEndOffset - mCurrentFileOffset));
    }
    mCurrentFileOffset += length;
    // A result of 0 means end of file to the caller, so the meta information must agree that the
    // file may end at this offset.
    if (length == 0 && mpoMetaInfo.get() != nullptr && !mpoMetaInfo->isEOFAllowed(mCurrentFileOffset)) {
        const QEL_CString name = mFileName.toAscii();
        const std::string offset = std::to_string(mCurrentFileOffset);
        throw QEL_FileIOException(name, QEL_MsgString(4012, "VQM4012E", name.data(), offset.c_str()),
                                  QEL_FileIOException::STATUS);
    }
    return static_cast<int32_t>(length);
}

QEL_DataFile::PropertyTable& QEL_FakeDataFile::openForRestore(const QEL_WString& fileName, const FileAttributes& stored)
{
    if (isDiskSimulation()) {
        return mPropertyTable;
    }
    QEL_TRACE(FILEIO_MIN, "opening file for restore");
    const QEL_CString narrow = fileName.toAscii();
    const std::string name(narrow.data(), narrow.length());
    // The restored file's own name is the key in the group. nextLimit and removeFile must be
    // called with the same name, which is why it is kept in mGroupFileName. A current limit of 0
    // makes the first write ask the group.
    mpcFileGroup = getFileGroupManager().getFileGroup(name, static_cast<int64_t>(stored.fl_size));
    mCurrentLimit = 0;
    mGroupFileName = name;
    mRewindOffset = 0;
    return QEL_DataFile::openForRestore(fileName, stored);
}

QEL_DataFile::FileDescriptor QEL_FakeDataFile::createRestoreFileHandle(const QEL_WString& fileName)
{
    uint32_t flags = DEFAULT_FLAGS;
    if (getFakeMode().getFileSizeLimit() != 0) {
        // A bounded simulated file is rewritten in place again and again;
        // the page cache would only hide the disk the run is meant to measure.
        flags |= FLAG_WRITE_THROUGH | FLAG_NO_BUFFERING;
        // Unbuffered I/O generally needs aligned buffers, so this property goes together with the
        // flag.
        addAlignedBufferProperty(mPropertyTable);
    }
    const QEL_CString base = fileName.toAscii();
    for (int32_t n = 0; n < FAKE_NAME_CANDIDATES; ++n) {
        const std::string candidate = std::string(base.data(), base.length()) + ".fake_" + std::to_string(n);
        // The name is taken exclusively first, so a file that another run or
        // another thread holds is never truncated; the open with the flags
        // follows on the file that is now ours.
        int error = 0;
        std::FILE* pTaken = io::openExclusive(candidate.c_str(), "w", error);
        // Whatever the error, the next number is tried. A directory that cannot be written to
        // therefore costs all 100 candidates and ends in VQM9203E.
        if (pTaken == nullptr) {
            continue;
        }
        std::fclose(pTaken);
        bool buffered = false;
        const int fd = io::openDataFile(candidate.c_str(), io::DataFileAccess::WRITE,
                                        io::DataFileCreation::OPEN_EXISTING, flags, error, buffered);
        // The empty file was created just above by this call, so it is removed before the next
        // name is tried.
        if (fd < 0) {
            io::removeFile(candidate.c_str());
            continue;
        }
        if (buffered) {
            QEL_TRACE(FILEIO_MIN, "unbuffered I/O refused, file created buffered");
        }
        QEL_TRACE(FILEIO_MIN, "fake filename is " << candidate);
        // From here on the destructor owns the file and deletes it.
        mFakeFileCreated = true;
        return FileDescriptor(QEL_WString(candidate.c_str()), fd);
    }
    mFakeFileCreated = false;
    throw QEL_ResourceNotAvailableException(
        QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

void QEL_FakeDataFile::write(const char* buffer, uint32_t length)
{
    // takeWindow comes first in the condition, so it is called under disk simulation too.
    if (!takeWindow(buffer, length) || isDiskSimulation() || length == 0) {
        return;
    }
    // The limit is tested before the write and not against its length, so the file can pass the
    // limit by up to one buffer.
    if (mCurrentFileOffset - mRewindOffset >= mCurrentLimit) {
        const int64_t next = mpcFileGroup->nextLimit(mGroupFileName);
        // A limit that does not rise is the group's sign to start over. With limits of 20, 30 and
        // then 10, the write continues at 20 and rewinds at 30; mRewindOffset is then 30, and the
        // restored offset 40 lies at 10 in the simulated file.
        if (mCurrentLimit >= next) {
            QEL_DataFile::seek(0, 0);
            mRewindOffset = mCurrentFileOffset;
        }
        mCurrentLimit = next;
    }
    int error = 0;
    const int64_t n = io::writeDataFile(mFileDescriptor.getHandle(), buffer, length, error);
    if (n < 0) {
        QEL_TRACE(FILEIO_MIN, "saved_errno " << error);
        // One failed write is repeated through a reopen; a failure while mRetried is set is
        // raised.
        if (mRetried) {
            throw QEL_FileIOException(mFileName.toAscii(), error, QEL_FileIOException::CLOSE_WRITE);
        }
        mRetried = true;
        // The simulated file holds the data from its last rewind on, not at
        // the restored file's offsets.
        reopenAndWriteAt(buffer, length, mCurrentFileOffset - mRewindOffset);
        return;
    }
    mDataToRead -= n;
    mCurrentFileOffset += n;
    // A short write is accepted only if the file may end at the offset just reached; no more data
    // is expected after it.
    if (n < static_cast<int64_t>(length)) {
        if (!mpoMetaInfo->isEOFAllowed(mCurrentFileOffset)) {
            throw QEL_FileIOException(mFileName.toAscii(), 0, QEL_FileIOException::DATAFILE);
        }
        mDataToRead = 0;
        mDataReadToEOF = false;
    }
}

// Disk simulation keeps no position, so only a distance from the start can be answered. Returning
// it unchanged satisfies callers that compare the result with their request, as openForBackup
// does.
int64_t QEL_FakeDataFile::seek(int64_t distance, int32_t method)
{
    if (!isDiskSimulation()) {
        return QEL_DataFile::seek(distance, method);
    }
    if (method != 0) {
        throw QEL_IllegalParameterException(std::to_string(method).c_str(), "SEEK_*", QEL_sourceName(__FILE__),
                                            __LINE__);
    }
    return distance;
}

void QEL_FakeDataFile::closeRestore()
{
    // Disk simulation opened no file, so there is nothing for the base class to close.
    if (!isDiskSimulation()) {
        QEL_DataFile::closeRestore();
    }
}

void QEL_FakeDataFile::close()
{
    if (!isDiskSimulation()) {
        QEL_DataFile::close();
    }
}

void QEL_FakeDataFile::restoreFileAttributes()
{
    // The backup test precedes the simulation test, so the wrong call is reported in both modes.
    if (mpoMetaInfo.get() != nullptr && mpoMetaInfo->isBackup()) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), "BACKUP"));
    }
    if (!isDiskSimulation()) {
        QEL_DataFile::restoreFileAttributes();
    }
}

// Converting a float outside the int64_t range is undefined in C++, so NaN and both ends are
// handled before the cast. 2.9 gives 2 and -2.9 gives -2.
int64_t QEL_FakeDataFile::FileGroup::truncateBytes(float value)
{
    // NaN is the one value that does not equal itself.
    if (!(value == value)) {
        return 0;
    }
    // 2^63 is exact in single precision; anything from there on is out of range.
    constexpr float kLimit = 9223372036854775808.0f;
    if (value >= kLimit) {
        return INT64_MAX;
    }
    if (value <= -kLimit) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}
