/*
 * Divides a disk budget among the simulated restore files of one directory or one device.
 * setFileInformation adds up the stored sizes per key and builds a group for each, so it must run
 * before getFileGroup, which looks the group up and enrols the file. The group then hands out
 * space through nextLimit in steps of one check interval, up to a limit that recomputeStorage
 * spreads anew whenever a file joins or leaves. A manager's mutex guards its map of groups, and
 * each group's recursive mutex guards its file records.
 */
#include "common/datamover/qel-multiplefilebasedgrouping.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "library/base/qel-file.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/base/qel-valhash.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Both maps have the 47 buckets of the system's hash maps.
constexpr size_t kBuckets = 47;

// Raised for a directory, device or file that has no entry; the line is the caller's, so the
// message names the failed lookup.
[[noreturn]] void unknown(int32_t line)
{
    raiseIllegalAccess(__FILE__, line);
}

std::string narrowName(const QEL_WString& name)
{
    const QEL_CString narrow = name.toAscii();
    return std::string(narrow.data(), narrow.length());
}

// Both the totals and the later lookup take their key from here, so a file is found only if its
// directory is spelled as in the message.
std::string directoryOf(const std::string& fileName)
{
    const QEL_CString directory = QEL_System::dirName(fileName.c_str());
    return std::string(directory.data(), directory.length());
}

uint64_t deviceOf(const std::string& fileName)
{
    return QEL_File::getStat(QEL_CString(fileName.c_str(), fileName.size())).device;
}

// One group per key of the message's files, sized from the total of their
// stored sizes; shared by the directory and the device manager.
template <class Key, class KeyOf>
void rebuildGroups(const QEL_FileInformationMessage& message, KeyOf keyOf, std::mutex& lock,
                   std::unordered_map<Key, QEL_CountedPointer<QEL_MultipleFileBasedGrouping>>& groups,
                   float fullFraction, float reserveFraction, int64_t maxFiles, int64_t blockSize)
{
    // The totals must be complete before a group is built, because a group's budget is fixed in
    // its constructor.
    std::unordered_map<Key, int64_t> totals(kBuckets);
    QEL_UnsafeMapIterator<QEL_WString, QEL_FileInformationMessage::Info, QEL_ValHash<QEL_WString>> iterator(
        message.getFiles(), true);
    while (iterator.next()) {
        const QEL_FileInformationMessage::Info info = iterator.current();
        int64_t& total = totals[keyOf(narrowName(iterator.currentKey()))];
        // On overflow the builtin stores the wrapped sum, so it is replaced by the largest value;
        // adding a further positive size overflows again and leaves it there.
        if (__builtin_add_overflow(total, info.fileSize, &total)) {
            total = INT64_MAX;
        }
    }
    // One block for each allowed file, multiplied unsigned so that an overflow wraps instead of
    // being undefined.
    const uint64_t reserved = static_cast<uint64_t>(blockSize) * static_cast<uint64_t>(maxFiles);
    for (const auto& [key, total] : totals) {
        // Example: a total of 1000000 at 0.25 gives a share of 250000. With blocks of 1000 and 32
        // files, 32000 / 250000 = 0.128 beats a reserve of 0.1, and the group's check interval
        // comes to about one block instead of less.
        const float share = static_cast<float>(total) * fullFraction;
        const int64_t fullStorage = QEL_FakeDataFile::FileGroup::truncateBytes(share);
        // A share of 0 is refused by the group; the division is left out then.
        const float reserve =
            share > 0 ? std::max(reserveFraction, static_cast<float>(reserved) / share) : reserveFraction;
        QEL_CountedPointer<QEL_MultipleFileBasedGrouping> pcGroup(
            new QEL_MultipleFileBasedGrouping(fullStorage, reserve, maxFiles));
        // The lock covers just the store. An earlier group under the same key is replaced, but
        // files that already hold it keep it through their counted pointers; keys absent from this
        // message keep their old group.
        std::lock_guard<std::mutex> guard(lock);
        groups[key] = pcGroup;
    }
}

template <class Key>
QEL_CountedPointer<QEL_FakeDataFile::FileGroup> groupFor(
    const Key& key, const std::string& fileName, std::mutex& lock,
    std::unordered_map<Key, QEL_CountedPointer<QEL_MultipleFileBasedGrouping>>& groups)
{
    // The copied pointer keeps the group alive after the map's lock is released, even if a rebuild
    // replaces the entry. addFile can then run under the group's own lock without blocking other
    // lookups.
    QEL_CountedPointer<QEL_MultipleFileBasedGrouping> pcGroup;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = groups.find(key);
        if (found == groups.end()) {
            unknown(__LINE__);
        }
        pcGroup = found->second;
    }
    pcGroup->addFile(fileName);
    return QEL_CountedPointer<QEL_FakeDataFile::FileGroup>(pcGroup.get());
}

}  // namespace

QEL_MultipleFileBasedGrouping::QEL_MultipleFileBasedGrouping(int64_t fullStorage, float reserveStorage,
                                                             int64_t noMaxFiles)
    : mFiles(kBuckets)
{
    // noMaxFiles is the divisor of the reserve below.
    if (noMaxFiles == 0) {
        throw QEL_IllegalParameterException("0", "> 0", QEL_sourceName(__FILE__), __LINE__);
    }
    if (fullStorage == 0) {
        throw QEL_IllegalParameterException("0", "> 0", QEL_sourceName(__FILE__), __LINE__);
    }
    const float checkRelative = reserveStorage / static_cast<float>(noMaxFiles);
    // The added 1 keeps the step above 0 for a small budget, since a step of 0 would never let a
    // file grow. With fullStorage 1000, reserve 0.5 and 4 files the interval is 125 + 1 = 126 and
    // the free storage 1000 - 4 * 126 = 496.
    mCheckIntervall = truncateBytes(static_cast<float>(fullStorage) * checkRelative) + 1;
    // One interval per allowed file is set aside, because nextLimit grants a file at least that
    // much whatever its limit.
    int64_t intervals = 0;
    if (__builtin_mul_overflow(noMaxFiles, mCheckIntervall, &intervals) ||
        __builtin_sub_overflow(fullStorage, intervals, &mFreeStorage)) {
        // More intervals than any budget: nothing is ever free to share.
        mFreeStorage = INT64_MIN;
    }
    mFullStorage = fullStorage;
    QEL_TRACE(APPLICATION_MIN, "fullStorage=" << fullStorage);
    QEL_TRACE(APPLICATION_MIN, "reserveStorage=" << reserveStorage);
    QEL_TRACE(APPLICATION_MIN, "noMaxFiles=" << noMaxFiles);
    QEL_TRACE(APPLICATION_MIN, "checkRelative=" << checkRelative);
    QEL_TRACE(APPLICATION_MIN, "mCheckIntervall=" << mCheckIntervall);
    QEL_TRACE(APPLICATION_MIN, "mFreeStorage=" << mFreeStorage);
}

// Adding a name again resets its record. The limit starts at one interval, and recomputeStorage,
// which takes the same recursive lock again, may then raise it.
void QEL_MultipleFileBasedGrouping::addFile(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    CurrentFileInfo& info = mFiles[fileName];
    info.mLimit = mCheckIntervall;
    info.mUsed = 0;
    info.mGranted = mCheckIntervall;
    recomputeStorage();
}

// An unknown name is ignored. The space of a removed file goes back into the shares of those that
// remain.
void QEL_MultipleFileBasedGrouping::removeFile(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mFiles.erase(fileName);
    recomputeStorage();
}

// The caller must hold mLock for as long as it uses the reference, because removeFile could erase
// the record.
QEL_MultipleFileBasedGrouping::CurrentFileInfo& QEL_MultipleFileBasedGrouping::recordOf(const std::string& fileName,
                                                                                        int32_t line)
{
    const auto found = mFiles.find(fileName);
    if (found == mFiles.end()) {
        unknown(line);
    }
    return found->second;
}

// Grants one more interval while the last grant is below the limit, then falls back to a single
// interval, which tells the writer to rewind. With interval 126 and limit 496 the calls return
// 252, 378, 504 and then 126, so a file can pass its limit by less than one interval.
int64_t QEL_MultipleFileBasedGrouping::nextLimit(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    CurrentFileInfo& info = recordOf(fileName, __LINE__);
    const int64_t granted = info.mGranted;
    // The previous grant counts as fully used. The peak is kept after a fallback, since rewinding
    // does not shorten the file.
    info.mUsed = std::max(info.mUsed, granted);
    if (granted < info.mLimit && !__builtin_add_overflow(granted, mCheckIntervall, &info.mGranted)) {
        return info.mGranted;
    }
    info.mGranted = mCheckIntervall;
    return info.mGranted;
}

void QEL_MultipleFileBasedGrouping::recomputeStorage()
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    const uint64_t n = mFiles.size();
    if (n == 0) {
        return;
    }
    // The share is an unsigned division: with negative free storage it is
    // huge, every record counts as below it, and the sum test below keeps
    // every limit. The unsigned sums wrap instead of overflowing.
    const int64_t share = static_cast<int64_t>(static_cast<uint64_t>(mFreeStorage) / n);
    uint64_t sum = 0;
    uint64_t spare = 0;
    // sum is what the files have used; spare is the room below the equal share, added up over the
    // files that are not above it.
    for (const auto& entry : mFiles) {
        const CurrentFileInfo& info = entry.second;
        sum += static_cast<uint64_t>(info.mUsed);
        if (info.mUsed <= share) {
            spare += static_cast<uint64_t>(share) - static_cast<uint64_t>(info.mUsed);
        }
    }
    const int64_t used = static_cast<int64_t>(sum);
    // Nothing is left to spread, so the limits stay as they are.
    if (used >= mFreeStorage) {
        return;
    }
    QEL_TRACE(APPLICATION_MIN, "Reset the limits ...");
    const float left = static_cast<float>(mFreeStorage - used);
    for (auto& entry : mFiles) {
        CurrentFileInfo& info = entry.second;
        // A file already above the equal share keeps its old limit; only the others divide what is
        // left.
        if (info.mUsed > share) {
            continue;
        }
        if (spare == 0) {
            // Every such record sits exactly on the share.
            info.mLimit = info.mUsed;
            continue;
        }
        // Example: 300 free and three files that used 160, 40 and 0 give a share of 100, 100 left
        // and a spare of 60 + 100 = 160. The second file gets 40 + 37 = 77 and the third 62, both
        // truncated, so together with the 160 already used they stay within 300.
        const float part = static_cast<float>(share - info.mUsed) / static_cast<float>(spare);
        info.mLimit = info.mUsed + truncateBytes(part * left);
    }
}

// Returns a copy, so the caller can read it after the lock is released.
QEL_MultipleFileBasedGrouping::CurrentFileInfo QEL_MultipleFileBasedGrouping::getFileInfo(
    const std::string& fileName) const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    const auto found = mFiles.find(fileName);
    if (found == mFiles.end()) {
        unknown(__LINE__);
    }
    return found->second;
}

int64_t QEL_MultipleFileBasedGrouping::getCheckInterval() const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mCheckIntervall;
}

// Can be negative: a budget of 10 with a reserve of 0.1 and 32 files gives an interval of 1 and 10
// - 32 = -22.
int64_t QEL_MultipleFileBasedGrouping::getFreeStorage() const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mFreeStorage;
}

// --- DirectoryBasedGroupManager ---------------------------------------------------

QEL_MultipleFileBasedGrouping::DirectoryBasedGroupManager::DirectoryBasedGroupManager(float fullFraction,
                                                                                      float reserveFraction,
                                                                                      int64_t maxFiles,
                                                                                      int64_t blockSize)
    : mGroups(kBuckets),
      mFullFraction(fullFraction),
      mReserveFraction(reserveFraction),
      mMaxFiles(maxFiles),
      mBlockSize(blockSize)
{}

// The size is ignored, since the budget comes from the totals of setFileInformation.
QEL_CountedPointer<QEL_FakeDataFile::FileGroup> QEL_MultipleFileBasedGrouping::DirectoryBasedGroupManager::getFileGroup(
    const std::string& fileName, int64_t /*fileSize*/)
{
    return groupFor(directoryOf(fileName), fileName, mLock, mGroups);
}

void QEL_MultipleFileBasedGrouping::DirectoryBasedGroupManager::setFileInformation(
    const QEL_FileInformationMessage& message)
{
    rebuildGroups(message, directoryOf, mLock, mGroups, mFullFraction, mReserveFraction, mMaxFiles, mBlockSize);
}

// --- DeviceBasedGroupManager ------------------------------------------------------

QEL_MultipleFileBasedGrouping::DeviceBasedGroupManager::DeviceBasedGroupManager(float fullFraction,
                                                                                float reserveFraction, int64_t maxFiles,
                                                                                int64_t blockSize)
    : mGroups(kBuckets),
      mFullFraction(fullFraction),
      mReserveFraction(reserveFraction),
      mMaxFiles(maxFiles),
      mBlockSize(blockSize)
{}

// Files in different directories share one budget if they lie on the same device, which is read
// from the file's status on each call.
QEL_CountedPointer<QEL_FakeDataFile::FileGroup> QEL_MultipleFileBasedGrouping::DeviceBasedGroupManager::getFileGroup(
    const std::string& fileName, int64_t /*fileSize*/)
{
    return groupFor(deviceOf(fileName), fileName, mLock, mGroups);
}

// Reads the status of each file in the message, before the map's lock is taken.
void QEL_MultipleFileBasedGrouping::DeviceBasedGroupManager::setFileInformation(
    const QEL_FileInformationMessage& message)
{
    rebuildGroups(message, deviceOf, mLock, mGroups, mFullFraction, mReserveFraction, mMaxFiles, mBlockSize);
}
