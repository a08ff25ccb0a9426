#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/datamover/qel-fakedatafile.h"

// One storage budget shared by the simulated restore files of a directory
// (or a device). Every file starts with one check interval; what is left
// after every possible file had its interval (the free storage) is spread
// over the files in the group each time one comes or goes, so that files
// that have used little may grow further before they start again at 0.
//
// Threading: the records and the counts are guarded by mLock, a recursive
// mutex because addFile and removeFile recompute the shares while holding
// it. The group is shared by every restore thread of its directory.
class QEL_MultipleFileBasedGrouping : public QEL_FakeDataFile::FileGroup {
public:
    class DirectoryBasedGroupManager;
    class DeviceBasedGroupManager;

    struct CurrentFileInfo {
        int64_t mLimit = 0;    // the allowance may grow to this, then starts again
        int64_t mUsed = 0;     // the largest allowance so far: what the file occupies
        int64_t mGranted = 0;  // the allowance last handed out
    };

    // VQM9206E when noMaxFiles or fullStorage is 0.
    QEL_MultipleFileBasedGrouping(int64_t fullStorage, float reserveStorage, int64_t noMaxFiles);

    // A name held already starts again with a fresh record.
    void addFile(const std::string& fileName);
    void removeFile(const std::string& fileName) override;
    // VQM9201E for a name the group does not hold.
    int64_t nextLimit(const std::string& fileName) override;
    void recomputeStorage();

    // Views for the accounting's users and tests; VQM9201E for an unknown name.
    CurrentFileInfo getFileInfo(const std::string& fileName) const;
    int64_t getCheckInterval() const;
    int64_t getFreeStorage() const;

private:
    CurrentFileInfo& recordOf(const std::string& fileName, int32_t line);

    mutable std::recursive_mutex mLock;
    std::unordered_map<std::string, CurrentFileInfo> mFiles;  // guarded by mLock
    int64_t mFreeStorage;
    int64_t mFullStorage;
    int64_t mCheckIntervall;
};

// One group per directory of the files that the file-information messages
// list, sized from the total of their stored sizes. Keys are the "/"
// directory names of the files.
//
// Threading: the map is guarded by mLock; the file-information thread
// replaces groups while restore threads look them up.
class QEL_MultipleFileBasedGrouping::DirectoryBasedGroupManager : public QEL_FakeDataFile::FileGroupManager {
public:
    DirectoryBasedGroupManager(float fullFraction, float reserveFraction, int64_t maxFiles, int64_t blockSize);
    // VQM9201E for a directory no message named.
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& fileName,
                                                                 int64_t fileSize) override;
    // VQM9206E (and the groups before the failing directory replaced) when a
    // directory's budget comes to 0.
    void setFileInformation(const QEL_FileInformationMessage& message) override;

private:
    std::mutex mLock;
    std::unordered_map<std::string, QEL_CountedPointer<QEL_MultipleFileBasedGrouping>> mGroups;  // guarded by mLock
    const float mFullFraction;
    const float mReserveFraction;
    const int64_t mMaxFiles;
    const int64_t mBlockSize;
};

// The same per device: the key is the file's 64-bit device number, so the
// file must exist.
class QEL_MultipleFileBasedGrouping::DeviceBasedGroupManager : public QEL_FakeDataFile::FileGroupManager {
public:
    using DeviceType = uint64_t;

    DeviceBasedGroupManager(float fullFraction, float reserveFraction, int64_t maxFiles, int64_t blockSize);
    // QEL_FileIOException when the file cannot be stat-ed; VQM9201E for a
    // device no message named.
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& fileName,
                                                                 int64_t fileSize) override;
    void setFileInformation(const QEL_FileInformationMessage& message) override;

private:
    std::mutex mLock;
    std::unordered_map<DeviceType, QEL_CountedPointer<QEL_MultipleFileBasedGrouping>> mGroups;  // guarded by mLock
    const float mFullFraction;
    const float mReserveFraction;
    const int64_t mMaxFiles;
    const int64_t mBlockSize;
};
