/*
 * Groups whose limit never changes, and three managers that differ only in how they derive it. A
 * manager computes the limit when a file asks for its group, or once at construction for the
 * absolute one, and nextLimit then repeats that number on each call. No state is kept per file, so
 * removal and file-information messages have nothing to update.
 */
#include "common/datamover/qel-singlefilebasedgrouping.h"

#include <cstdint>

QEL_SingleFileBasedGrouping::QEL_SingleFileBasedGrouping(const std::string& fileName, int64_t limit)
    : mFileName(fileName),
      mLimit(limit)
{}

void QEL_SingleFileBasedGrouping::removeFile(const std::string& /*fileName*/) {}

int64_t QEL_SingleFileBasedGrouping::nextLimit(const std::string& /*fileName*/)
{
    return mLimit;
}

// --- AbsoluteFileGroupManager -----------------------------------------------------

QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager::AbsoluteFileGroupManager(uint64_t limit)
    : mLimit(limit),
      mpcGroup(new QEL_SingleFileBasedGrouping(std::string(), static_cast<int64_t>(limit)))
{}

QEL_CountedPointer<QEL_FakeDataFile::FileGroup> QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager::getFileGroup(
    const std::string& /*fileName*/, int64_t /*fileSize*/)
{
    // The same group goes to each caller, which works because nextLimit ignores the file name.
    return mpcGroup;
}

void QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager::setFileInformation(
    const QEL_FileInformationMessage& /*message*/)
{}

// --- NoLimitFileGroupManager ------------------------------------------------------

QEL_CountedPointer<QEL_FakeDataFile::FileGroup> QEL_SingleFileBasedGrouping::NoLimitFileGroupManager::getFileGroup(
    const std::string& fileName, int64_t fileSize)
{
    // Size 0 gives limit 1 and size 4096 gives 4097. At INT64_MAX adding one would be signed
    // overflow, so the limit stays there.
    const int64_t limit = fileSize < INT64_MAX ? fileSize + 1 : INT64_MAX;
    return QEL_CountedPointer<QEL_FakeDataFile::FileGroup>(new QEL_SingleFileBasedGrouping(fileName, limit));
}

void QEL_SingleFileBasedGrouping::NoLimitFileGroupManager::setFileInformation(
    const QEL_FileInformationMessage& /*message*/)
{}

// --- RelativeFileGroupManager -----------------------------------------------------

QEL_SingleFileBasedGrouping::RelativeFileGroupManager::RelativeFileGroupManager(float factor) : mFactor(factor) {}

QEL_CountedPointer<QEL_FakeDataFile::FileGroup> QEL_SingleFileBasedGrouping::RelativeFileGroupManager::getFileGroup(
    const std::string& fileName, int64_t fileSize)
{
    // A float has 24 significant bits, so larger sizes are rounded before the multiplication:
    // 16777217 enters it as 16777216. The limit is therefore approximate for big files.
    const int64_t limit = truncateBytes(static_cast<float>(fileSize) * mFactor);
    return QEL_CountedPointer<QEL_FakeDataFile::FileGroup>(new QEL_SingleFileBasedGrouping(fileName, limit));
}

void QEL_SingleFileBasedGrouping::RelativeFileGroupManager::setFileInformation(
    const QEL_FileInformationMessage& /*message*/)
{}
