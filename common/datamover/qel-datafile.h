#pragma once

#include <cstdint>
#include <memory>

#include "common/messages/qel-fileinformationmessage.h"
#include "common/pipeline/qel-datablockallocator.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/objinfo.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "platform/korvane-files.h"

// The data mover's access to one local file of an operation. A backup opens
// the file, reads it block by block into data messages and closes it; a
// restore opens or creates the target, writes the stream's blocks and closes
// it, restoring permission bits and times. How much of the file or stream is
// used, where it starts and whether it may end early is decided by the meta
// information (MetaInfo and its variants), which the data file owns once it
// is opened. On backup the file's FileAttributes record is filled in place
// (the record stored with the object); on restore the stored record chooses
// the restore meta information.
//
// A backup entry is stat-ed before it is opened, so a FIFO, device or
// directory that is not declared a pipe fails at once (VQM4010E) instead of
// blocking in the open. A restore into an existing FIFO writes the stream
// without seek, truncation or attributes.
//
// Threading: opened on the thread that builds its file service, afterwards
// used only by that service's thread; no lock. The environment is read under
// the process-wide environment lock of the system services.
class QEL_DataFile {
public:
    class MetaInfo;
    class SapRegularFileBackup;
    class SapFifoBackup;
    class FakeMetaInfo;
    class OracleRawBackup;
    class RestoreMetaInfo;

    using PropertyTable = QEL_DataBlockAllocator::PropertyTable;

    // The flags every open starts from: sequential scan and backup semantics.
    static constexpr uint32_t DEFAULT_FLAGS = 0x0A000000u;
    static constexpr uint32_t NO_CACHE_FLAGS = 0xAA000000u;
    static constexpr uint32_t FLAG_NO_BUFFERING = 0x20000000u;
    // A read-ahead hint: a restore's target is opened write-only and is
    // created without it.
    static constexpr uint32_t FLAG_SEQUENTIAL_SCAN = 0x08000000u;
    // How often and how long createRestoreFileHandle tries; the pause is
    // QEL_System::sleep's, which QEL_RESTORE_CREATE_WAIT (milliseconds)
    // overrides.
    static constexpr int32_t CREATE_ATTEMPTS = 5;
    static constexpr uint64_t CREATE_PAUSE_MS = 2000;
    // A restore into a regular file it created with the default flags
    // gathers the stream's blocks into writes of this size: every write call
    // costs the file system a fixed amount on top of its bytes (time stamps,
    // the inode marked dirty), and the stream comes in blocks of the backup's
    // buffer size, 32 KiB by default. Written out when full, before a seek
    // and at the close.
    static constexpr uint32_t WRITE_BEHIND_SIZE = 256 * 1024;
    // Such a restore also starts the write-out of what it wrote each time
    // this much more is written: the device then writes while the stream
    // still comes, where otherwise all of a large file waits in the page
    // cache for the sync after the restore.
    static constexpr uint64_t WRITE_OUT_SIZE = 8 * 1024 * 1024;
    // And at the close, for what is left if it fills the write-behind
    // buffer at least: a restore of many files of a few MiB otherwise leaves
    // the device idle while trevle and dravik pass from one file to the next,
    // and all of it to the sync after. Smaller files make no extra call.
    static constexpr uint64_t WRITE_OUT_AT_CLOSE = WRITE_BEHIND_SIZE;

    // The status of a file as the platform reports it, and the device type,
    // subtype and operating-system header length the home platform adds
    // (always 0 here).
    struct FileStatus {
        korvane::platform::FileStatus status;
        uint8_t devType = 0;
        uint8_t devSubType = 0;
        int64_t osHeader = 0;
    };

    // The name and descriptor of the open file; -1 means closed.
    class FileDescriptor {
    public:
        FileDescriptor() = default;
        FileDescriptor(const QEL_WString& name, int handle) : mName(name), mHandle(handle) {}
        bool isFileOpen() const { return mHandle >= 0; }
        // A failure raises QEL_ErrnoException and the handle stays open.
        void close();
        const QEL_WString& getName() const { return mName; }
        int getHandle() const { return mHandle; }

    private:
        QEL_WString mName;
        int mHandle = -1;
    };

    explicit QEL_DataFile(const QEL_FakeMode& fakeMode);
    QEL_DataFile(const QEL_DataFile&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DataFile& operator=(const QEL_DataFile& other);
    // Closes a still open file; a failure is traced and dropped.
    virtual ~QEL_DataFile();

    // A simulated file (QEL_FakeDataFile) for a backup under disk
    // simulation and for every restore in simulation mode; a local one
    // otherwise.
    static QEL_OnlyPointer<QEL_DataFile> createBackupDataFile(const QEL_FakeMode& fakeMode);
    static QEL_OnlyPointer<QEL_DataFile> createRestoreDataFile(const QEL_FakeMode& fakeMode);

    // Opens an existing file for reading and fills the record from its
    // status; the meta information checks it (VQM4010E for what it cannot
    // read). Returns the data file's property table.
    virtual PropertyTable& openForBackup(const QEL_WString& fileName, FileAttributes& attributes,
                                         QEL_OnlyPointer<MetaInfo> pMetaInfo);
    virtual PropertyTable& openForRestore(const QEL_WString& fileName, const FileAttributes& stored);
    // Bytes read; 0 at the end of the data. VQM4007E on a failed read,
    // VQM4012E when the file ends where the meta information forbids it.
    virtual int32_t read(char* buffer, uint32_t length);
    virtual void write(const char* buffer, uint32_t length);
    // Close, then restoreFileAttributes (not for a FIFO target).
    virtual void closeRestore();
    // VQM9211E when not open.
    virtual void close();
    virtual FileDescriptor openForRead(const QEL_WString& fileName);
    virtual FileDescriptor openForUpdate(const QEL_WString& fileName);
    // Create-always with write access, CREATE_ATTEMPTS times with a pause
    // after each failure; VQM4001E after the last.
    virtual FileDescriptor createRestoreFileHandle(const QEL_WString& fileName);
    // method 0 SEEK_SET, 1 SEEK_CUR, 2 SEEK_END; any other VQM9206E.
    virtual int64_t seek(int64_t distance, int32_t method);
    virtual void restoreFileAttributes();

    // mode 0 read, 1 read and write; VQM4008E on failure.
    FileDescriptor openFile(const QEL_WString& fileName, int32_t mode);
    // VQM4008E when the status cannot be read.
    FileStatus getFileStatus();
    const QEL_WString& getFileName() const { return mFileDescriptor.getName(); }
    bool isFileOpen() const { return mFileDescriptor.isFileOpen(); }
    void setAllocator(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator);
    // A message of payload size + 20 bytes holding the next bytes read, or
    // null at the end of the data.
    QEL_OnlyPointer<QEL_DataMessage> readDataMessage(uint32_t payloadSize);
    // The one retry of a failed write: the file reopened buffered with the
    // default flags, positioned at the current offset, and written again.
    void reopenAndWrite(const char* buffer, uint32_t length);
    // The same at another position of the open file (a file that does not
    // hold the data at their own offsets).
    void reopenAndWriteAt(const char* buffer, uint32_t length, int64_t position);
    PropertyTable& getPropertyTable() { return mPropertyTable; }
    int64_t getCurrentFileOffset() const { return mCurrentFileOffset; }
    int64_t getSkipData() const { return mSkipData; }

    // The flags for an open: the default, or what QEL_CREATE_FILE_FLAGS asks
    // ("NO_CACHE" or a hexadecimal number; VQM4013I names the result). With
    // no buffering the table gets an aligned-buffer property (the larger of
    // 4096 and the page size, at offset 20).
    static uint32_t getCreateFileFlags(PropertyTable& table);
    // The record of a file status: mode, owner, times, device and size,
    // dataOffset 0, readToEOS 1, device type and subtype.
    static void fillAttributes(const FileStatus& status, FileAttributes& attributes);
    // The aligned-buffer property unbuffered I/O needs: the larger of 4096
    // and the page size, at the data message's header offset.
    static void addAlignedBufferProperty(PropertyTable& table);
    // Test hook: replaces the factories' product (null goes back to the
    // plain data file), so tests can put a faulty file behind a service.
    using Maker = QEL_DataFile* (*)(const QEL_FakeMode& fakeMode, bool backup);
    static void setMakerForTesting(Maker maker);

protected:
    // One attempt of the create; the descriptor or -1 with the errno. Tests
    // override it to hold a target back.
    virtual int tryCreate(const QEL_CString& fileName, uint32_t flags, int& error);
    // Starts the write-out of what the restore wrote so far (a hint; a
    // failure is traced), through the process's write-out starter where it
    // takes it. Tests override it to count the calls.
    virtual void startWriteOut();
    const QEL_FakeMode& getFakeMode() const { return mFakeMode; }
    // Starts it where the target takes it and at least this much was
    // written since the last start.
    void startWriteOutFrom(uint64_t written);

    // The simulated file of simulation mode shares the state and the steps
    // of a local one.
    void requireOpen(int32_t line) const;
    // Drops the still open descriptor after a failed positioning.
    void closeQuietly();
    // Drops the bytes still to be skipped and cuts the buffer to the stored
    // data's window; false when the whole buffer was skipped.
    bool takeWindow(const char*& buffer, uint32_t& length);

    FileDescriptor mFileDescriptor;
    QEL_WString mFileName;
    QEL_FakeMode mFakeMode;
    bool mRetried;
    QEL_OnlyPointer<MetaInfo> mpoMetaInfo;
    int64_t mCurrentFileOffset;
    bool mFileReadToEOF;
    int64_t mFileEndOffset;
    int64_t mSkipData;
    bool mDataReadToEOF;
    int64_t mDataToRead;
    bool mFifoTarget;
    PropertyTable mPropertyTable;
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcAllocator;

private:
    // The write loop itself: the bytes go to the file at the current
    // offset, with the one retry (reopenAndWrite) after a failure.
    void writeThrough(const char* buffer, uint32_t length);
    // The bytes held back, written out; nothing when none are.
    void flushPending();
    // The file reopened buffered with the default flags at that position.
    void reopenAt(int64_t position);

    // The flags the restore target was created with; 0 until it is.
    uint32_t mCreateFlags = 0;
    std::unique_ptr<char[]> mpPending;
    uint32_t mPendingLength = 0;
    // Whether the target's write-out is started as it is written, and the
    // bytes written since it was last started.
    bool mWriteOut = false;
    uint64_t mWrittenSinceWriteOut = 0;
};

// What the data file asks before it reads or writes: where to start, how much
// of the file or stream to use, whether it may end early or seek, and which
// attributes are acceptable. Belongs to one data file and its thread.
class QEL_DataFile::MetaInfo {
public:
    explicit MetaInfo(bool backup);
    MetaInfo(const MetaInfo&) = delete;
    MetaInfo& operator=(const MetaInfo&) = delete;
    virtual ~MetaInfo();

    virtual int64_t getFileStartOffset();
    virtual bool isFileReadToEOF();
    // VQM9202E.
    virtual int64_t getFileEndOffset();
    // A backup may end anywhere, a restore may not.
    virtual bool isEOFAllowed(int64_t offset);
    virtual int64_t getDataStartOffset();
    virtual bool isReadToEOS();
    // VQM9202E.
    virtual int64_t getDataEndOffset();
    virtual bool isRegularTarget();
    virtual bool isSeekSupported();
    // The record must describe a regular file (VQM9206E with the mode and
    // "ISREG"); then it is kept.
    virtual void updateFileAttributes(FileAttributes& attributes, const FileStatus& status, QEL_DataFile& dataFile);

    void setFileAttributes(const FileAttributes& attributes);
    const FileAttributes& getFileAttributes() const { return mFileAttributes; }
    bool isBackup() const { return mBackup; }
    PropertyTable& getPropertyTable() { return mPropertyTable; }

    // The variant for a file of the operation: a declared pipe reads a FIFO
    // to its end, a raw device is refused (VQM9205E) outside disk
    // simulation, anything else is a regular file.
    static QEL_OnlyPointer<MetaInfo> createBackupMetaInfo(const QEL_FileInformationMessage::Info& record,
                                                          const QEL_FakeMode& fakeMode);
    // Chooses offsets and window from the stored record, the target's status
    // and the overrides QEL_USE_DATA_OFFSET, QEL_USE_FLSIZE, QEL_DATA_OFFSET
    // and QEL_FILE_OFFSET; VQM4011W when the file type changed.
    static QEL_OnlyPointer<RestoreMetaInfo> createRestoreMetaInfo(const FileAttributes& stored,
                                                                  const FileStatus& target, QEL_DataFile& dataFile);

protected:
    bool mBackup;
    FileAttributes mFileAttributes;
    PropertyTable mPropertyTable;
};

class QEL_DataFile::SapRegularFileBackup : public MetaInfo {
public:
    SapRegularFileBackup();
    // VQM4010E (the file's name) for anything but a regular file.
    void updateFileAttributes(FileAttributes& attributes, const FileStatus& status, QEL_DataFile& dataFile) override;
};

// A declared pipe: read to its end, never positioned; stored with size 0 and
// the FIFO type bits.
class QEL_DataFile::SapFifoBackup : public MetaInfo {
public:
    SapFifoBackup();
    bool isSeekSupported() override { return false; }
    // VQM4010E for anything but a FIFO.
    void updateFileAttributes(FileAttributes& attributes, const FileStatus& status, QEL_DataFile& dataFile) override;
};

// Reads a simulated file: to its end, or up to a size.
class QEL_DataFile::FakeMetaInfo : public SapRegularFileBackup {
public:
    FakeMetaInfo();
    explicit FakeMetaInfo(int64_t size);
    bool isFileReadToEOF() override { return mReadToEnd; }
    int64_t getFileEndOffset() override { return mSize; }
    void updateFileAttributes(FileAttributes& attributes, const FileStatus& status, QEL_DataFile& dataFile) override;

private:
    bool mReadToEnd;
    int64_t mSize;
};

// Raw devices have no support on this platform: the constructor raises
// QEL_InstantiationException VQM9205E.
class QEL_DataFile::OracleRawBackup : public MetaInfo {
public:
    explicit OracleRawBackup(int64_t rawLength);
};

class QEL_DataFile::RestoreMetaInfo : public MetaInfo {
public:
    RestoreMetaInfo(int64_t fileStartOffset, int64_t dataStartOffset, bool readToEOS, bool regularTarget,
                    bool rawSource);
    int64_t getFileStartOffset() override { return mFileStartOffset; }
    int64_t getDataStartOffset() override { return mDataStartOffset; }
    bool isReadToEOS() override { return mReadToEOS; }
    // The stored size behind the dropped data.
    int64_t getDataEndOffset() override;
    bool isRegularTarget() override { return mRegularTarget; }
    bool isSeekSupported() override { return !mRawSource; }
    // Only a character device may end early, once the stored data is there.
    bool isEOFAllowed(int64_t offset) override;

private:
    friend class MetaInfo;
    int64_t mFileStartOffset;
    int64_t mDataStartOffset;
    bool mReadToEOS;
    bool mRegularTarget;
    bool mRawSource;
};
