#pragma once

#include <cstdint>
#include <string>

#include "common/datamover/qel-fakedatafile.h"

// A group of one fixed limit: the simulated file may grow to the limit, then
// starts again at offset 0. The managers below hand out such groups: one
// shared group of an absolute limit, one group per file of its stored size
// plus one (never rewound), or one per file of a share of its stored size.
//
// Threading: the group and the managers hold only what their constructors
// fixed, so any thread may use them at once.
class QEL_SingleFileBasedGrouping : public QEL_FakeDataFile::FileGroup {
public:
    class AbsoluteFileGroupManager;
    class NoLimitFileGroupManager;
    class RelativeFileGroupManager;

    QEL_SingleFileBasedGrouping(const std::string& fileName, int64_t limit);

    void removeFile(const std::string& fileName) override;
    int64_t nextLimit(const std::string& fileName) override;

private:
    const std::string mFileName;
    const int64_t mLimit;
};

// Every file shares the one group made at construction.
class QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager : public QEL_FakeDataFile::FileGroupManager {
public:
    explicit AbsoluteFileGroupManager(uint64_t limit);
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& fileName,
                                                                 int64_t fileSize) override;
    void setFileInformation(const QEL_FileInformationMessage& message) override;

private:
    const uint64_t mLimit;
    const QEL_CountedPointer<QEL_FakeDataFile::FileGroup> mpcGroup;
};

// The limit is the stored size plus one, so a restore of the stored size
// never rewinds.
class QEL_SingleFileBasedGrouping::NoLimitFileGroupManager : public QEL_FakeDataFile::FileGroupManager {
public:
    NoLimitFileGroupManager() = default;
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& fileName,
                                                                 int64_t fileSize) override;
    void setFileInformation(const QEL_FileInformationMessage& message) override;
};

// The limit is the stored size times the factor, in single precision.
class QEL_SingleFileBasedGrouping::RelativeFileGroupManager : public QEL_FakeDataFile::FileGroupManager {
public:
    explicit RelativeFileGroupManager(float factor);
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& fileName,
                                                                 int64_t fileSize) override;
    void setFileInformation(const QEL_FileInformationMessage& message) override;

private:
    const float mFactor;
};
