#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/datamover/qel-datafile.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"

// The local data file of simulation mode, in the place of QEL_DataFile.
//
// Under disk simulation (the copy of the settings is enabled and leaves the
// disk alone) nothing touches the disk: a backup takes the size from the
// file's status or from the meta information and hands back every requested
// length with the buffer untouched; a restore does nothing at all.
// Without disk simulation a restore writes into "<target>.fake_N" beside the
// target instead of the target itself. The file's group (FileGroup) says how
// far it may grow before it starts again at offset 0, so simulated restores
// of large files need little disk; the simulated file is removed when the
// data file goes.
//
// Threading: like QEL_DataFile, one data file belongs to one file service
// thread. The process-wide group-manager slot is guarded by its own mutex;
// the groups serialise themselves.
class QEL_FakeDataFile : public QEL_DataFile {
public:
    class FileGroup;
    class FileGroupManager;

    explicit QEL_FakeDataFile(const QEL_FakeMode& fakeMode);
    QEL_FakeDataFile(const QEL_FakeDataFile&) = delete;
    QEL_FakeDataFile& operator=(const QEL_FakeDataFile&) = delete;
    // Closes and removes the simulated file and takes it out of its group;
    // nothing leaves.
    ~QEL_FakeDataFile() override;

    // Installs the process-wide manager once; a second one raises VQM9201E
    // and the first stays.
    static void setFileGroupManager(std::unique_ptr<FileGroupManager> pManager);
    // The installed manager (the slot keeps it); VQM9201E before any.
    static FileGroupManager& getFileGroupManager();
    // The manager of a simulated run's file-size limit L: no limit for 0, a
    // share of L percent of each directory's restored files for 1 to 99
    // (eight files per session, blocks of the configured size), L bytes per
    // file from 100 on.
    static std::unique_ptr<FileGroupManager> createFileGroupManager(int32_t fileSizeLimit, uint64_t sessionLimit,
                                                                    int64_t blockSize);

    PropertyTable& openForBackup(const QEL_WString& fileName, FileAttributes& attributes,
                                 QEL_OnlyPointer<MetaInfo> pMetaInfo) override;
    PropertyTable& openForRestore(const QEL_WString& fileName, const FileAttributes& stored) override;
    int32_t read(char* buffer, uint32_t length) override;
    void write(const char* buffer, uint32_t length) override;
    void closeRestore() override;
    void close() override;
    // "<name>.fake_N" for the first N of 0 to 99 that does not exist yet;
    // VQM9203E when none can be created.
    FileDescriptor createRestoreFileHandle(const QEL_WString& fileName) override;
    // Under disk simulation only SEEK_SET, answered without I/O (VQM9206E
    // for any other method).
    int64_t seek(int64_t distance, int32_t method) override;
    void restoreFileAttributes() override;

    // The flags a simulated restore file is opened with: unbuffered and
    // written through as soon as a file-size limit is set.
    static constexpr uint32_t FLAG_WRITE_THROUGH = 0x80000000u;
    static constexpr int32_t FAKE_NAME_CANDIDATES = 100;

    // Test hook: drops the installed manager, so each test installs its own.
    static void resetFileGroupManagerForTesting();

private:
    bool isDiskSimulation() const;

    bool mFakeFileCreated;
    QEL_CountedPointer<FileGroup> mpcFileGroup;
    int64_t mCurrentLimit;
    std::string mGroupFileName;
    int64_t mRewindOffset;
};

// The storage budget of one or more simulated restore files. Shared through
// QEL_CountedPointer; each subclass states how it serialises itself.
class QEL_FakeDataFile::FileGroup : public QEL_ConcurrentObject {
public:
    FileGroup() = default;
    FileGroup(const FileGroup&) = delete;
    FileGroup& operator=(const FileGroup&) = delete;
    ~FileGroup() noexcept(false) override = default;

    virtual void removeFile(const std::string& fileName) = 0;
    // How far the file may grow next, in bytes.
    virtual int64_t nextLimit(const std::string& fileName) = 0;

    // A single-precision byte count truncated toward zero, held inside the
    // signed 64-bit range (a NaN counts as 0).
    static int64_t truncateBytes(float value);
};

// Hands out the group of each simulated restore file. The one installed
// manager is used by every restore service thread; each subclass states what
// guards its state.
class QEL_FakeDataFile::FileGroupManager {
public:
    FileGroupManager() = default;
    FileGroupManager(const FileGroupManager&) = delete;
    FileGroupManager& operator=(const FileGroupManager&) = delete;
    virtual ~FileGroupManager() = default;

    // The group of the restored file (its own name, not the simulated one's)
    // with its stored size.
    virtual QEL_CountedPointer<FileGroup> getFileGroup(const std::string& fileName, int64_t fileSize) = 0;
    virtual void setFileInformation(const QEL_FileInformationMessage& message) = 0;
};
