/*
 * Reads a file as data messages for backup and writes a restored stream back, with a MetaInfo
 * object deciding offsets, limits and accepted file types. A backup runs through openForBackup,
 * setAllocator and readDataMessage; a restore through openForRestore, repeated writes and
 * closeRestore, which also sets mode and times. A restored buffer is first cut to the data window,
 * then held back or passed on to a loop that can reopen the file once after an error. These steps
 * share the current offset, the bytes left in the window and the held-back bytes, which must stay
 * in agreement.
 */
#include "common/datamover/qel-datafile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/datamover/qel-fakedatafile.h"
#include "common/datamover/qel-writeoutstarter.h"
#include "common/pipeline/qel-aligneddatablockallocator.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-datafileio.h"
#include "platform/korvane-privatefiles.h"

namespace io = korvane::platform;

namespace {

std::mutex makerLock;
QEL_DataFile::Maker dataFileMaker = nullptr;

QEL_DataFile::Maker currentMaker()
{
    // The pointer is copied under the lock and called after its release, so a maker may itself
    // call setMakerForTesting without a deadlock.
    std::lock_guard<std::mutex> lock(makerLock);
    return dataFileMaker;
}

QEL_CString narrowName(const QEL_WString& name)
{
    return name.toAscii();
}

[[noreturn]] void fileError(const QEL_WString& name, int error, int32_t kind)
{
    throw QEL_FileIOException(narrowName(name), error, kind);
}

[[noreturn]] void outOfRange(const QEL_WString& name, int32_t line)
{
    throw QEL_FileIOException(narrowName(name), QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), line),
                              QEL_FileIOException::OPEN);
}

[[noreturn]] void illegalState(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
}

[[noreturn]] void notOpen(int32_t line, const char* what)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, what));
}

bool isRawRecord(const FileAttributes& attributes)
{
    return attributes.devType == 'O' && attributes.devSubType == '|';
}

}  // namespace

// --- FileDescriptor --------------------------------------------------------------

void QEL_DataFile::FileDescriptor::close()
{
    // A closed descriptor returns at once. The name outlives the handle, and restoreFileAttributes
    // relies on it after the close.
    if (mHandle < 0) {
        return;
    }
    const int error = io::closeDataFile(mHandle);
    if (error != 0) {
        throw QEL_ErrnoException(error, QEL_sourceName(__FILE__), __LINE__);
    }
    mHandle = -1;
}

// --- QEL_DataFile ----------------------------------------------------------------

QEL_DataFile::QEL_DataFile(const QEL_FakeMode& fakeMode)
    : mFakeMode(fakeMode),
      mRetried(false),
      mCurrentFileOffset(0),
      mFileReadToEOF(true),
      mFileEndOffset(0),
      mSkipData(0),
      mDataReadToEOF(true),
      mDataToRead(0),
      mFifoTarget(false)
{}

QEL_DataFile& QEL_DataFile::operator=(const QEL_DataFile& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DataFile::~QEL_DataFile()
{
    // An exception leaving a destructor would end the program, so errors stop here. close still
    // writes held-back bytes, and a failure of that write is merely traced; a caller who needs to
    // know calls close or closeRestore first.
    try {
        if (mFileDescriptor.isFileOpen()) {
            close();
        }
    } catch (const QEL_Exception& e) {
        QEL_TRACE(FILEIO_MIN, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(FILEIO_MIN, "caught exception (...); ignored.");
    }
}

void QEL_DataFile::setMakerForTesting(Maker maker)
{
    std::lock_guard<std::mutex> lock(makerLock);
    dataFileMaker = maker;
}

QEL_OnlyPointer<QEL_DataFile> QEL_DataFile::createBackupDataFile(const QEL_FakeMode& fakeMode)
{
    if (Maker maker = currentMaker()) {
        return QEL_OnlyPointer<QEL_DataFile>(maker(fakeMode, true));
    }
    // Fake mode that still uses the disk reads the real file here. In createRestoreDataFile fake
    // mode alone is enough for the simulated class.
    if (fakeMode.isEnabled() && fakeMode.isDiskDoNothing()) {
        return QEL_OnlyPointer<QEL_DataFile>(new QEL_FakeDataFile(fakeMode));
    }
    return QEL_OnlyPointer<QEL_DataFile>(new QEL_DataFile(fakeMode));
}

QEL_OnlyPointer<QEL_DataFile> QEL_DataFile::createRestoreDataFile(const QEL_FakeMode& fakeMode)
{
    if (Maker maker = currentMaker()) {
        return QEL_OnlyPointer<QEL_DataFile>(maker(fakeMode, false));
    }
    // A simulated restore never writes the target itself, with or without
    // the disk.
    if (fakeMode.isEnabled()) {
        return QEL_OnlyPointer<QEL_DataFile>(new QEL_FakeDataFile(fakeMode));
    }
    return QEL_OnlyPointer<QEL_DataFile>(new QEL_DataFile(fakeMode));
}

// The flags come from the environment at each call: "NO_CACHE", a hexadecimal number with or
// without 0x, or DEFAULT_FLAGS when the text is neither. A value that was set is logged in its
// effective form. Flags that turn buffering off also add a property to the table, so that aligned
// message buffers are requested.
uint32_t QEL_DataFile::getCreateFileFlags(PropertyTable& table)
{
    uint32_t flags = DEFAULT_FLAGS;
    const QEL_CString value = QEL_System::getenv("QEL_CREATE_FILE_FLAGS");
    if (!value.isEmpty()) {
        if (value == QEL_CString("NO_CACHE")) {
            flags = NO_CACHE_FLAGS;
        } else {
            unsigned int parsed = 0;
            if (std::sscanf(value.data(), "%X", &parsed) == 1) {
                flags = parsed;
            }
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%08" PRIX32, flags);
        QEL_DefaultLog::info(QEL_MsgString(4013, "VQM4013I", text));
    }
    if ((flags & FLAG_NO_BUFFERING) != 0) {
        addAlignedBufferProperty(table);
    }
    return flags;
}

void QEL_DataFile::addAlignedBufferProperty(PropertyTable& table)
{
    const uint64_t alignment = std::max<uint64_t>(4096, io::memoryPageSize());
    table.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
        new QEL_AlignedDataBlockAllocator::Property(alignment, QEL_DataMessage::HEADER_SIZE)));
}

QEL_DataFile::FileDescriptor QEL_DataFile::openFile(const QEL_WString& fileName, int32_t mode)
{
    QEL_TRACE(FILEIO_MIN, "openFile(" << fileName.toAscii().data() << ", " << mode << ")");
    const uint32_t flags = getCreateFileFlags(mPropertyTable);
    int error = 0;
    bool buffered = false;
    const int fd = io::openDataFile(narrowName(fileName).data(),
                                    mode == 1 ? io::DataFileAccess::READ_WRITE : io::DataFileAccess::READ,
                                    io::DataFileCreation::OPEN_EXISTING, flags, error, buffered);
    if (fd < 0) {
        fileError(fileName, error, QEL_FileIOException::OPEN);
    }
    if (buffered) {
        QEL_TRACE(FILEIO_MIN, "unbuffered I/O refused, file opened buffered");
    }
    return FileDescriptor(fileName, fd);
}

QEL_DataFile::FileDescriptor QEL_DataFile::openForRead(const QEL_WString& fileName)
{
    return openFile(fileName, 0);
}

QEL_DataFile::FileDescriptor QEL_DataFile::openForUpdate(const QEL_WString& fileName)
{
    return openFile(fileName, 1);
}

int QEL_DataFile::tryCreate(const QEL_CString& fileName, uint32_t flags, int& error)
{
    bool buffered = false;
    const int fd = io::openDataFile(fileName.data(), io::DataFileAccess::WRITE, io::DataFileCreation::CREATE_ALWAYS,
                                    flags, error, buffered);
    if (fd >= 0 && buffered) {
        QEL_TRACE(FILEIO_MIN, "unbuffered I/O refused, file created buffered");
    }
    return fd;
}

QEL_DataFile::FileDescriptor QEL_DataFile::createRestoreFileHandle(const QEL_WString& fileName)
{
    QEL_TRACE(FILEIO_MIN, "createRestoreFileHandle(" << fileName.toAscii().data() << ")");
    const uint32_t flags = getCreateFileFlags(mPropertyTable);
    const QEL_CString name = narrowName(fileName);
    int error = 0;
    // Each failed attempt is followed by a pause, the last one included, and the error of the last
    // attempt is the one reported.
    for (int32_t attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        const int fd = tryCreate(name, flags & ~FLAG_SEQUENTIAL_SCAN, error);
        if (fd >= 0) {
            // Kept with the sequential-scan bit that was masked out for the create call, because
            // openForRestore compares this value with DEFAULT_FLAGS.
            mCreateFlags = flags;
            return FileDescriptor(fileName, fd);
        }
        QEL_TRACE(FILEIO_MIN, "create attempt " << attempt + 1 << " failed, errno " << error);
        QEL_System::sleep(CREATE_PAUSE_MS, QEL_CString("QEL_RESTORE_CREATE_WAIT"), false);
    }
    fileError(fileName, error, QEL_FileIOException::RENAME);
}

QEL_DataFile::FileStatus QEL_DataFile::getFileStatus()
{
    FileStatus status;
    // An open file is asked through its handle, so the answer belongs to the file being read or
    // written even if the name now points elsewhere.
    const int error = mFileDescriptor.isFileOpen()
                          ? io::statDescriptor(mFileDescriptor.getHandle(), status.status)
                          : io::statPath(narrowName(mFileDescriptor.getName()).data(), status.status);
    if (error != 0) {
        fileError(mFileDescriptor.getName(), error, QEL_FileIOException::OPEN);
    }
    return status;
}

void QEL_DataFile::fillAttributes(const FileStatus& status, FileAttributes& attributes)
{
    attributes.fl_mode = status.status.mode;
    attributes.fl_uid = status.status.uid;
    attributes.fl_gid = status.status.gid;
    attributes.fl_mtime = status.status.modificationTime;
    attributes.fl_ctime = status.status.changeTime;
    attributes.fl_atime = status.status.accessTime;
    attributes.fl_dev = status.status.device;
    attributes.fl_size = status.status.size;
    attributes.dataOffset = 0;
    attributes.readToEOS = 1;
    attributes.devType = status.devType;
    attributes.devSubType = status.devSubType;
}

QEL_DataFile::PropertyTable& QEL_DataFile::openForBackup(const QEL_WString& fileName, FileAttributes& attributes,
                                                         QEL_OnlyPointer<MetaInfo> pMetaInfo)
{
    QEL_TRACE(FILEIO_MIN, "openForBackup(" << fileName.toAscii().data() << ")");
    mFileName = fileName;
    mpoMetaInfo = std::move(pMetaInfo);
    if (mpoMetaInfo.get() == nullptr) {
        illegalState(__LINE__);
    }
    mPropertyTable.addProperties(mpoMetaInfo->getPropertyTable());

    // The entry is judged by its status before the open, which would block on
    // a FIFO without a writer or open a directory.
    FileStatus before;
    const int statError = io::statPath(narrowName(fileName).data(), before.status);
    if (statError != 0) {
        fileError(fileName, statError, QEL_FileIOException::OPEN);
    }
    mFileDescriptor = FileDescriptor(fileName, -1);
    fillAttributes(before, attributes);
    mpoMetaInfo->updateFileAttributes(attributes, before, *this);

    mFileDescriptor = openForRead(fileName);
    // The file may have changed or been replaced between the first look and the open, so the
    // attributes are taken again from the handle; these are what the caller receives.
    const FileStatus status = getFileStatus();
    fillAttributes(status, attributes);
    mpoMetaInfo->updateFileAttributes(attributes, status, *this);
    // A data window belongs to restore. Backup sends the stream from its first byte to its end, so
    // other settings are refused.
    if (mpoMetaInfo->getDataStartOffset() != 0 || !mpoMetaInfo->isReadToEOS()) {
        illegalState(__LINE__);
    }
    const int64_t start = mpoMetaInfo->getFileStartOffset();
    if (!mpoMetaInfo->isSeekSupported()) {
        if (start != 0) {
            outOfRange(fileName, __LINE__);
        }
    } else if (start != 0 && seek(start, 0) != start) {
        // A descriptor just opened stands at 0 already.
        outOfRange(fileName, __LINE__);
    }
    mCurrentFileOffset = start;
    mFileReadToEOF = mpoMetaInfo->isFileReadToEOF();
    mFileEndOffset = mFileReadToEOF ? 0 : mpoMetaInfo->getFileEndOffset();
    return mPropertyTable;
}

int32_t QEL_DataFile::read(char* buffer, uint32_t length)
{
    // Cuts the request at the file end when one is set: at offset 8192 with the end at 10000, a
    // request for 4096 becomes 1808. Past the end it becomes 0 and nothing is read.
    if (!mFileReadToEOF && mCurrentFileOffset + static_cast<int64_t>(length) > mFileEndOffset) {
        length = static_cast<uint32_t>(std::max<int64_t>(0, mFileEndOffset - mCurrentFileOffset));
    }
    if (length == 0) {
        return 0;
    }
    uint32_t total = 0;
    while (total < length) {
        int error = 0;
        const int64_t n = io::readDataFile(mFileDescriptor.getHandle(), buffer + total, length - total, error);
        if (n < 0) {
            fileError(mFileName, error, QEL_FileIOException::STATUS);
        }
        if (n == 0) {
            break;
        }
        mCurrentFileOffset += n;
        total += static_cast<uint32_t>(n);
    }
    // The loop stops short of length just when a read returned 0. That is either the normal end of
    // the source or an error, and the meta information decides which.
    if (total < length && !mpoMetaInfo->isEOFAllowed(mCurrentFileOffset)) {
        const std::string offset = std::to_string(mCurrentFileOffset);
        throw QEL_FileIOException(narrowName(mFileName),
                                  QEL_MsgString(4012, "VQM4012E", narrowName(mFileName).data(), offset.c_str()),
                                  QEL_FileIOException::STATUS);
    }
    return static_cast<int32_t>(total);
}

void QEL_DataFile::setAllocator(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator)
{
    mpcAllocator = pcAllocator;
}

// Returns an empty pointer at the end of the file, which is the caller's sign to stop.
// setAllocator must have been called before, as the message is built with that allocator.
QEL_OnlyPointer<QEL_DataMessage> QEL_DataFile::readDataMessage(uint32_t payloadSize)
{
    if (mpcAllocator.get() == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), __LINE__));
    }
    QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(payloadSize, mpcAllocator));
    QEL_DataBlock& block = pMessage->getDataBlock();
    const int32_t n = read(block.getDataStart(), payloadSize);
    if (n <= 0) {
        return QEL_OnlyPointer<QEL_DataMessage>();
    }
    // The last message can be shorter than payloadSize, so block end and payload length are both
    // set from the bytes read: 100 bytes in a 4096-byte block give a payload of 100.
    block.setDataEnd(block.getDataStart() + n);
    pMessage->setPayloadLength(static_cast<uint32_t>(n));
    return pMessage;
}

QEL_DataFile::PropertyTable& QEL_DataFile::openForRestore(const QEL_WString& fileName, const FileAttributes& stored)
{
    mFileName = fileName;
    QEL_TRACE(FILEIO_MIN, "opening file for restore");
    const QEL_CString name = narrowName(fileName);
    io::FileStatus existing;
    const bool exists = io::statPath(name.data(), existing) == 0;
    if (exists && (existing.mode & io::kTypeMask) == io::kTypeFifo) {
        // A pipe is written as it is: no truncation, no seek, no attributes.
        mFifoTarget = true;
        mFileDescriptor = openForUpdate(fileName);
    } else if (isRawRecord(stored)) {
        // For a stored raw device the target is normally opened as it stands. Just when it is
        // absent or a directory, and the variable is set, a plain file is created instead.
        if ((!exists || existing.isDirectory) && QEL_System::isEnvSet("QEL_RESTORE_TO_FILE")) {
            QEL_DefaultLog::info(QEL_MsgString(8725, "RESTORE_TO_FILE", name.data()));
            mFileDescriptor = createRestoreFileHandle(fileName);
        } else {
            mFileDescriptor = openForUpdate(fileName);
        }
    } else {
        mFileDescriptor = createRestoreFileHandle(fileName);
    }
    if (QEL_System::isEnvSet("QEL_PREALLOC")) {
        QEL_TRACE(FILEIO_MIN, "preallocating disk space");
        QEL_TRACE(FILEIO_MIN, "not supported on this platform");
    }
    const FileStatus target = getFileStatus();
    // Write-behind needs a regular file and the default flags. If the buffer cannot be allocated
    // the pointer stays null and write passes the bytes straight on, so a memory shortage costs
    // speed, not the restore.
    if (!mFifoTarget && mCreateFlags == DEFAULT_FLAGS && (target.status.mode & io::kTypeMask) == io::kTypeRegular) {
        mpPending.reset(new (std::nothrow) char[WRITE_BEHIND_SIZE]);
        mWriteOut = true;
    }
    mpoMetaInfo = QEL_OnlyPointer<MetaInfo>(MetaInfo::createRestoreMetaInfo(stored, target, *this).release());
    mPropertyTable.addProperties(mpoMetaInfo->getPropertyTable());
    mCurrentFileOffset = mpoMetaInfo->getFileStartOffset();
    if (mFifoTarget || !mpoMetaInfo->isSeekSupported()) {
        if (mCurrentFileOffset != 0) {
            outOfRange(fileName, __LINE__);
        }
    } else if (mCurrentFileOffset != 0 && seek(mCurrentFileOffset, 0) != mCurrentFileOffset) {
        // A descriptor just opened is at the beginning already.
        outOfRange(fileName, __LINE__);
    }
    if (!mpoMetaInfo->isFileReadToEOF()) {
        illegalState(__LINE__);
    }
    // Bytes to drop and bytes to write are counted separately. An end of 9192 with a start of 8192
    // leaves 1000 to write; with a negative start the difference can exceed 64 bits and is capped.
    mSkipData = mpoMetaInfo->getDataStartOffset();
    mDataReadToEOF = mpoMetaInfo->isReadToEOS();
    if (!mDataReadToEOF) {
        const int64_t end = mpoMetaInfo->getDataEndOffset();
        if (end < mSkipData) {
            illegalState(__LINE__);
        }
        if (__builtin_sub_overflow(end, mSkipData, &mDataToRead)) {
            mDataToRead = INT64_MAX;
        }
    }
    return mPropertyTable;
}

// Applies the window to one buffer by moving the pointer and shortening the length. With 4096
// bytes to skip, a first buffer of 3000 is dropped whole and leaves 1096; a second of 3000 loses
// those 1096 and passes on 1904. False means the buffer was dropped; one behind the window's end
// returns true with length 0.
bool QEL_DataFile::takeWindow(const char*& buffer, uint32_t& length)
{
    if (mSkipData > 0) {
        if (mSkipData >= static_cast<int64_t>(length)) {
            mSkipData -= length;
            return false;
        }
        buffer += mSkipData;
        length -= static_cast<uint32_t>(mSkipData);
        mSkipData = 0;
    }
    // The window's end counts the bytes still held back as written.
    const int64_t left = mDataToRead - static_cast<int64_t>(mPendingLength);
    // With 1000 bytes left in the window and 600 of them pending, 400 more are admitted. When the
    // stream is taken to its end the count is not consulted and may run below zero.
    if (!mDataReadToEOF && left < static_cast<int64_t>(length)) {
        length = static_cast<uint32_t>(std::max<int64_t>(0, left));
    }
    return true;
}

// Small buffers are collected in mpPending and large ones go out directly. Held-back bytes are
// flushed before a buffer that would not fit beside them, so the file receives the bytes in the
// order of the calls even when a large buffer bypasses the collection.
void QEL_DataFile::write(const char* buffer, uint32_t length)
{
    if (!takeWindow(buffer, length)) {
        return;
    }
    if (mpPending == nullptr) {
        writeThrough(buffer, length);
        return;
    }
    if (static_cast<uint64_t>(mPendingLength) + length > WRITE_BEHIND_SIZE) {
        flushPending();
    }
    if (length >= WRITE_BEHIND_SIZE) {
        writeThrough(buffer, length);
        return;
    }
    std::memcpy(mpPending.get() + mPendingLength, buffer, length);
    mPendingLength += length;
}

void QEL_DataFile::flushPending()
{
    if (mPendingLength == 0) {
        return;
    }
    // Taken off first: after a failure the bytes are not written again by
    // a later close.
    const uint32_t length = mPendingLength;
    // The zero also matters to a retry: writeThrough may reopen the file, and the seek in reopenAt
    // calls this method again, which would otherwise write the same bytes twice.
    mPendingLength = 0;
    writeThrough(mpPending.get(), length);
}

void QEL_DataFile::writeThrough(const char* buffer, uint32_t length)
{
    uint32_t written = 0;
    while (written < length) {
        int error = 0;
        const int64_t n = io::writeDataFile(mFileDescriptor.getHandle(), buffer + written, length - written, error);
        if (n < 0) {
            QEL_TRACE(FILEIO_MIN, "saved_errno " << error);
            // The first write error of the object is answered by reopening the file and writing
            // the rest; the flag stays set, so a second error is thrown. If 400 of 1000 bytes were
            // out, the remaining 600 go to the offset the loop has already advanced to.
            if (!mRetried) {
                mRetried = true;
                reopenAndWrite(buffer + written, length - written);
                return;
            }
            fileError(mFileName, error, QEL_FileIOException::CLOSE_WRITE);
        }
        if (n == 0) {
            break;
        }
        mDataToRead -= n;
        mCurrentFileOffset += n;
        written += static_cast<uint32_t>(n);
    }
    mWrittenSinceWriteOut += written;
    startWriteOutFrom(WRITE_OUT_SIZE);
    // A write of 0 bytes means the target takes no more. Where the meta information accepts that,
    // the window is closed: limited, with nothing left, so takeWindow cuts later buffers to 0.
    if (written < length) {
        if (!mpoMetaInfo->isEOFAllowed(mCurrentFileOffset)) {
            fileError(mFileName, 0, QEL_FileIOException::DATAFILE);
        }
        mDataToRead = 0;
        mDataReadToEOF = false;
    }
}

// Starts the write-out in portions during the restore instead of leaving it to the end; the count
// restarts with each portion. writeThrough passes WRITE_OUT_SIZE, closeRestore the threshold for
// what remains at the end.
void QEL_DataFile::startWriteOutFrom(uint64_t written)
{
    if (mWriteOut && mWrittenSinceWriteOut >= written) {
        mWrittenSinceWriteOut = 0;
        startWriteOut();
    }
}

void QEL_DataFile::startWriteOut()
{
    // If the starter does not take the handle, the write-out is started by the call below instead.
    if (QEL_WriteOutStarter::instance().hand(mFileDescriptor.getHandle())) {
        return;
    }
    const int error = io::startWriteOut(mFileDescriptor.getHandle());
    if (error != 0) {
        // Only a hint: the bytes are written all the same.
        QEL_TRACE(FILEIO_MIN, "write-out not started, errno " << error);
    }
}

void QEL_DataFile::reopenAndWrite(const char* buffer, uint32_t length)
{
    // The bytes are the window's already, and may be the ones held back:
    // they go to the file, not through write again.
    reopenAt(mCurrentFileOffset);
    writeThrough(buffer, length);
}

void QEL_DataFile::reopenAndWriteAt(const char* buffer, uint32_t length, int64_t position)
{
    reopenAt(position);
    write(buffer, length);
}

void QEL_DataFile::reopenAt(int64_t position)
{
    const QEL_WString name = mFileDescriptor.getName();
    mFileDescriptor.close();
    int error = 0;
    bool buffered = false;
    const int fd = io::openDataFile(narrowName(name).data(), io::DataFileAccess::WRITE,
                                    io::DataFileCreation::OPEN_EXISTING, DEFAULT_FLAGS, error, buffered);
    if (fd < 0) {
        fileError(name, error, QEL_FileIOException::RENAME);
    }
    mFileDescriptor = FileDescriptor(name, fd);
    // The new handle stands at the beginning, so it has to be moved to where writing goes on; a
    // pipe has no position and is left alone.
    if (!mFifoTarget && seek(position, 0) != position) {
        outOfRange(name, __LINE__);
    }
}

int64_t QEL_DataFile::seek(int64_t distance, int32_t method)
{
    if (method < 0 || method > 2) {
        throw QEL_IllegalParameterException(std::to_string(method).c_str(), "SEEK_*", QEL_sourceName(__FILE__),
                                            __LINE__);
    }
    // Held-back bytes belong to the old position, so they are written before the handle moves.
    flushPending();
    int error = 0;
    const int64_t offset = io::seekDataFile(mFileDescriptor.getHandle(), distance, method, error);
    if (offset < 0 && error != 0) {
        // The file is closed before the error is thrown, and quietly, so that the caller sees the
        // error of the seek and not one from the close.
        const bool backup = mpoMetaInfo.get() != nullptr && mpoMetaInfo->isBackup();
        closeQuietly();
        fileError(mFileName, error, backup ? QEL_FileIOException::STATUS : QEL_FileIOException::CLOSE_WRITE);
    }
    return offset;
}

void QEL_DataFile::closeQuietly()
{
    try {
        close();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(FILEIO_MIN, e.getMessage().toAscii().data() << "\n ignored.");
    }
}

void QEL_DataFile::requireOpen(int32_t line) const
{
    if (!mFileDescriptor.isFileOpen()) {
        notOpen(line, "file not open");
    }
}

void QEL_DataFile::close()
{
    requireOpen(__LINE__);
    // A failed flush leaves the descriptor open, but the held-back count is already zero, so the
    // destructor's later close just closes it.
    flushPending();
    mFileDescriptor.close();
}

// The order matters: held-back bytes first, then the write-out, which needs the open handle, and
// mode and times last, since a later write would change the modification time again. A pipe keeps
// its own attributes.
void QEL_DataFile::closeRestore()
{
    requireOpen(__LINE__);
    flushPending();
    startWriteOutFrom(WRITE_OUT_AT_CLOSE);
    mFileDescriptor.close();
    if (!mFifoTarget) {
        restoreFileAttributes();
    }
}

void QEL_DataFile::restoreFileAttributes()
{
    if (mpoMetaInfo.get() == nullptr || mpoMetaInfo->isBackup()) {
        notOpen(__LINE__, "BACKUP");
    }
    const FileAttributes& attributes = mpoMetaInfo->getFileAttributes();
    const QEL_CString name = narrowName(mFileDescriptor.getName());
    io::FileStatus target;
    bool characterDevice = false;
    // Stays true when the target's status cannot be read, so changeMode is still tried and an
    // error from it is thrown.
    bool modeDiffers = true;
    if (io::statPath(name.data(), target) == 0) {
        characterDevice = (target.mode & io::kTypeMask) == io::kTypeCharacter;
        // The file type bits take part in the comparison, so a target of another type gets a mode
        // change even with equal permissions. Just the low 12 bits are applied: a stored 0100640
        // sets 0640.
        modeDiffers = static_cast<uint32_t>(attributes.fl_mode) != target.mode;
    }
    if (modeDiffers) {
        const int error = io::changeMode(name.data(), static_cast<uint32_t>(attributes.fl_mode) & 07777u);
        if (error != 0) {
            throw QEL_ErrnoException(error, QEL_sourceName(__FILE__), __LINE__);
        }
        QEL_TRACE(FILEIO_MIN, "chmod successful");
    } else {
        QEL_TRACE(FILEIO_MIN, "chmod not needed");
    }
    const int error = io::setFileTimes(name.data(), attributes.fl_atime, attributes.fl_mtime);
    if (error != 0) {
        // Failing to set the times ends the restore with an error, except on a character device,
        // where it is traced and accepted.
        if (!characterDevice) {
            throw QEL_ErrnoException(error, QEL_sourceName(__FILE__), __LINE__);
        }
        QEL_TRACE(FILEIO_MIN, "utime failed");
        return;
    }
    QEL_TRACE(FILEIO_MIN, "utime successful");
}
