/*
 * Chooses the files a stream stores next and records the choice on their entries.
 * getnextbackupfiles drives it: for BRARCHIVE it goes by copy number and free sessions, otherwise
 * it takes a file on the least used disk. A chosen entry becomes STORING, which takes it out of
 * later choices, and the use count of its disk rises. The disk choice keeps its starting point and
 * counts between calls, so code that reorders entries, changes their disks or makes them
 * selectable again has to clear mSelectionStartValid.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

// ---- file selection and streams ------------------------------------------------

bool QEL_Para::selectable(const Fileinfo& entry)
{
    return entry.state == Fileinfo::NEW || entry.state == Fileinfo::READY;
}

int32_t QEL_Para::getMultiplexingFactor() const
{
    // BRARCHIVE and REQUEST_OLD get one file at a time, whatever is configured.
    return (Parameter.bi_caller == BRARCHIVE || Parameter.bi_request == REQUEST_OLD) ? 1 : Parameter.multiplexing;
}

int32_t QEL_Para::getCompression() const
{
    return (Parameter.bi_caller == BRARCHIVE || Parameter.bi_request == REQUEST_OLD) ? 0 : Parameter.compression;
}

// Answers for the first disk of the number, flagged as used or not. An unlisted number gives -1,
// which compares as less than an idle disk's 0.
int32_t QEL_Para::getDiskUse(int32_t disk) const
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk) {
            return pDisk->useCount;
        }
    }
    return -1;
}

// Returns the count before the change. A disk that is not flagged as used is not counted and gives
// -1.
int32_t QEL_Para::incrementDiskUse(int32_t disk)
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk && pDisk->used) {
            return pDisk->useCount++;
        }
    }
    return -1;
}

// Returns the old count as well. There is no floor at 0, so each call has to match an earlier
// increment.
int32_t QEL_Para::decrementDiskUse(int32_t disk)
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk && pDisk->used) {
            return pDisk->useCount--;
        }
    }
    return -1;
}

Fileinfo* QEL_Para::GetNextFileWithCopyNumber(int32_t copy)
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (selectable(*pEntry) && pEntry->copy == copy) {
            return pEntry.get();
        }
    }
    return nullptr;
}

// Tells whether a file of this copy could be stored now, without reserving anything. Files without
// a copy number, BRBACKUP runs and BRARCHIVE runs with fewer than two copies pass at once; others
// need a usable server with a free session and an available archive class for the copy.
bool QEL_Para::SessionAvailableForCopyNumber(int32_t copy)
{
    if (copy <= 0 || Parameter.bi_caller == 0 || Parameter.bi_caller == BRBACKUP ||
        (Parameter.bi_caller == BRARCHIVE && Parameter.redologs < 2)) {
        return true;
    }
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (!pServer->usable(Parameter.bi_function) || pServer->getSessionUseCount() >= pServer->getSessions()) {
            continue;
        }
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            if (mgmtClass.getAvailable() && mgmtClass.getCopy() == copy) {
                return true;
            }
        }
    }
    return false;
}

Fileinfo* QEL_Para::GetNextFile()
{
    // The first selectable entry of a copy at most bound that a session can
    // take; the answer is remembered per copy, as the walk asks often.
    std::unordered_map<int32_t, bool> sessionFor;
    // The remembered answers last for one call, since session counts can differ by the next.
    const auto firstUpTo = [&](int32_t bound) -> Fileinfo* {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            if (!selectable(*pEntry) || pEntry->copy > bound) {
                continue;
            }
            auto it = sessionFor.find(pEntry->copy);
            if (it == sessionFor.end()) {
                it = sessionFor.emplace(pEntry->copy, SessionAvailableForCopyNumber(pEntry->copy)).first;
            }
            if (it->second) {
                return pEntry.get();
            }
        }
        return nullptr;
    };
    if (Parameter.sessions >= Parameter.redologs || mServerMode != HA_MODE) {
        return firstUpTo(std::numeric_limits<int32_t>::max());
    }
    // With fewer sessions than copies in HA_MODE, the low copies of all files go before the higher
    // ones. For 2 sessions and 5 copies the bounds are 2, 4 and 6, and the round at 6 is the last.
    int32_t bound = Parameter.sessions;
    while (!mFileList.empty()) {
        if (Fileinfo* pEntry = firstUpTo(bound)) {
            return pEntry;
        }
        // Without the test for sessions the bound would stay at 0 and the loop would not end.
        if (bound >= Parameter.redologs || Parameter.sessions <= 0) {
            return nullptr;
        }
        bound += Parameter.sessions;
    }
    return nullptr;
}

// Keeps the number of waiting files per disk in step with each choice. A count that is too high
// merely lengthens the walk; one that is too low could end it before a better disk.
void QEL_Para::noteHandedOut(const Fileinfo& entry)
{
    const auto left = mSelectableOnDisk.find(entry.disk);
    if (left != mSelectableOnDisk.end() && left->second > 0) {
        --left->second;
    }
}

Fileinfo* QEL_Para::getNextFileOnLeastUsedDisk()
{
    // A new length of either list rebuilds all of this. A change that keeps both lengths shows
    // only through the flag, which sortfiles clears for that reason.
    if (!mSelectionStartValid || mSelectionListSize != mFileList.size() || mSelectionDiskCount != mDiskList.size()) {
        mSelectionStart = mFileList.begin();
        mSelectionStartValid = true;
        mSelectionListSize = mFileList.size();
        mSelectionDiskCount = mDiskList.size();
        std::unordered_set<int32_t> numbers;
        for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
            numbers.insert(pDisk->number);
        }
        mSelectionDisksKnown = std::all_of(mFileList.begin(), mFileList.end(), [&](const std::unique_ptr<Fileinfo>& p) {
            return numbers.count(p->disk) != 0;
        });
        mSelectableOnDisk.clear();
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            if (selectable(*pEntry)) {
                ++mSelectableOnDisk[pEntry->disk];
            }
        }
    }
    // Entries at the front that are no longer selectable are passed for good, so repeated calls
    // don't walk over them again.
    while (mSelectionStart != mFileList.end() && !selectable(**mSelectionStart)) {
        ++mSelectionStart;
    }
    // The use of each disk number, as getDiskUse answers it (the first disk
    // of the number). Once every disk that could still give a smaller use
    // (or 0) was met, no later entry can change the choice.
    std::vector<DiskUse>& disks = mWalkDisks;
    disks.clear();
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (std::none_of(disks.begin(), disks.end(), [&](const DiskUse& d) { return d.number == pDisk->number; })) {
            disks.push_back(DiskUse{pDisk->number, pDisk->useCount, false});
        }
    }
    int32_t least = 99999;
    Fileinfo* pCandidate = nullptr;
    for (auto it = mSelectionStart; it != mFileList.end(); ++it) {
        Fileinfo& entry = **it;
        if (!selectable(entry)) {
            continue;
        }
        const int32_t use = getDiskUse(entry.disk);
        if (use == 0) {
            return &entry;
        }
        // Strictly smaller, so among equal uses the entry nearer the front stays, which in a
        // size-ordered list is never the smaller one.
        if (use < least) {
            pCandidate = &entry;
            least = use;
        }
        // An entry on an unlisted disk has use -1 and the disks vector can't foretell it, so the
        // walk goes on to the end unless it meets an idle disk.
        if (!mSelectionDisksKnown) {
            continue;
        }
        bool better = false;
        for (DiskUse& disk : disks) {
            disk.seen = disk.seen || disk.number == entry.disk;
            // Asks for a disk not met yet that has a smaller use and files waiting. Say disks 1, 2
            // and 3 have uses 2, 1 and 1: after an entry on disk 1 the walk goes on for the
            // others, and after one on disk 2 it stops, since disk 3 offers nothing less.
            if (!disk.seen && (disk.use == 0 || disk.use < least)) {
                const auto left = mSelectableOnDisk.find(disk.number);
                better = better || (left != mSelectableOnDisk.end() && left->second > 0);
            }
        }
        if (!better) {
            return pCandidate;
        }
    }
    return pCandidate;
}

// Hands out up to getMultiplexingFactor() files and returns how many; fewer means that the choice
// ran dry. The items are partial copies, so changing them leaves the list alone.
int32_t QEL_Para::getnextbackupfiles(std::vector<Fileinfo>& items, const QEL_WString& server,
                                     const QEL_WString& mgmtClass, int32_t session, int32_t stream)
{
    const int32_t streamNumber = stream == -1 ? mStreamIndex : stream;
    items.clear();
    const int32_t factor = getMultiplexingFactor();
    items.reserve(static_cast<size_t>(std::max(factor, 0)));
    for (int32_t i = 0; i < factor; ++i) {
        Fileinfo* pFile = nullptr;
        if (Parameter.bi_caller == BRARCHIVE) {
            const int32_t copy = getCopyNumberFromMgmtReleased();
            if (copy != -1) {
                pFile = GetNextFileWithCopyNumber(copy);
                // With a session for every copy in HA_MODE, a session whose copy has run out gets
                // nothing rather than a file of another copy. BRARCHIVE has a factor of 1, so
                // items is still empty at this return.
                if (pFile == nullptr && Parameter.redologs > 1 && Parameter.sessions >= Parameter.redologs &&
                    mServerMode == HA_MODE) {
                    return 0;
                }
            }
            if (pFile == nullptr) {
                ResetServerAndMgmtReleased();
                pFile = GetNextFile();
            }
        } else {
            pFile = getNextFileOnLeastUsedDisk();
        }
        if (pFile == nullptr) {
            break;
        }
        // Count and state have to change before the next round: the count steers that pick towards
        // another disk, and STORING keeps the same file from being taken twice.
        incrementDiskUse(pFile->disk);
        pFile->state = Fileinfo::STORING;
        pFile->session = session;
        pFile->stream = streamNumber;
        mStreamEntries[streamNumber].push_back(pFile);
        noteHandedOut(*pFile);
        pFile->server = server;
        pFile->mgmtClass = mgmtClass;
        Fileinfo item;
        item.session = pFile->session;
        item.copy = pFile->copy;
        item.stream = pFile->stream;
        item.index = pFile->index;
        item.name = pFile->name;
        // The stream's entries are found again by name, id and copy.
        item.backupId = pFile->backupId;
        item.size = pFile->size;
        item.server = pFile->server;
        item.mgmtClass = pFile->mgmtClass;
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

int32_t QEL_Para::getFileParts(std::vector<Fileinfo>& items)
{
    items.clear();
    items.reserve(mFileList.size());
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        Fileinfo item;
        item.name = pEntry->name;
        // Takes the id from getBackupId(), while getnextbackupfiles passes on the stored field.
        item.backupId = pEntry->getBackupId();
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}
