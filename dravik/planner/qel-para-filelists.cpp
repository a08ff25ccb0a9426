/*
 * Builds and queries the lists of file entries the planner works from. Backup files arrive one at
 * a time through addFileinfo or collected in a ListedBatch, and both ways fill the same list and
 * name index. Inquired files go into a map by name, from which genrestorelist makes the restore
 * list for the requested files. The file list owns its entries while the name and size indexes
 * refer into it, so removing an entry touches both and reordering touches the size index.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>

#include "common/profiles/qel-resultlines.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"

// ---- file entries and lists ---------------------------------------------------------------------------

bool QEL_Para::orderedBySize() const
{
    // BRARCHIVE runs, inquiries, deletions and DB_HANA keep the order in which files were added;
    // the rest is listed largest first.
    const int32_t function = Parameter.bi_function;
    return Parameter.bi_caller != BRARCHIVE && function != INQUIRE && function != INQUIRE_DETAIL &&
           function != DELETE && Parameter.database_type != DB_HANA;
}

// Gives the place before the first entry that is not larger. With sizes 9, 5, 5, 2 a new 5 goes
// before the first 5 and a new 1 goes to the end. The size index holds one iterator per distinct
// size, which saves a walk over the list.
QEL_Para::FileList::iterator QEL_Para::sizeOrderedPosition(double size)
{
    if (mFirstOfSizeFromList) {
        // The list is in size order, as adding each entry left it.
        mFirstOfSizeFromList = false;
        // emplace ignores a size it already has, so walking from the front records the first entry
        // of each run. List iterators stay valid when other entries are inserted, which lets the
        // index serve later additions too.
        for (auto it = mFileList.begin(); it != mFileList.end(); ++it) {
            mFirstOfSize.emplace(static_cast<double>((*it)->size), it);
        }
    }
    const auto found = mFirstOfSize.lower_bound(size);
    return found == mFirstOfSize.end() ? mFileList.end() : found->second;
}

// Returns false for a file already listed and leaves pEntry with the caller; after true the list
// owns the entry and pEntry is null.
bool QEL_Para::addFileinfo(std::unique_ptr<Fileinfo>& pEntry)
{
    const size_t hash = NameHash()(pEntry->name);
    if (mFileNames.find(hash, [&](const Fileinfo* pKnown) { return pKnown->sameFile(*pEntry); }) != nullptr) {
        QEL_CString name;
        QEL_TRACE(DRAVIK_MIN, "file '" << narrowText(pEntry->name, name) << "' is already in the list");
        return false;
    }
    // Taken before the move empties pEntry. The pointer stays good in the index because the list
    // holds owners and the entry itself does not move.
    Fileinfo* pAdded = pEntry.get();
    if (orderedBySize()) {
        const double size = static_cast<double>(pEntry->size);
        const FileList::iterator position = sizeOrderedPosition(size);
        // The new entry now stands first among its size, so it replaces the iterator noted for
        // that size. Otherwise the next file of this size would land behind it.
        mFirstOfSize[size] = mFileList.insert(position, std::move(pEntry));
    } else {
        mFileList.push_back(std::move(pEntry));
    }
    mFileNames.add(hash, pAdded);
    // One line per added entry: the whole list after every addition would
    // make a traced run of many files write a trace of their square.
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "Current backup/inquire filelist : File '" << narrowText(pAdded->name, name)
                                                                     << "', Size = " << pAdded->size << " added of "
                                                                     << mFileList.size());
    return true;
}

std::unique_ptr<Fileinfo> QEL_Para::entryOf(Listed&& listed)
{
    auto pEntry = std::make_unique<Fileinfo>();
    pEntry->name = std::move(listed.name);
    pEntry->size = listed.size;
    pEntry->sizeGiven = listed.sizeGiven;
    pEntry->state = listed.state;
    pEntry->index = listed.index;
    pEntry->copy = listed.copy;
    pEntry->fileType = listed.fileType;
    return pEntry;
}

// The file count is a hint for reserving; more entries just make the vectors grow. The planner has
// to outlive the batch, and its list is untouched until place().
QEL_Para::ListedBatch::ListedBatch(QEL_Para& planner, size_t files) : mPlanner(planner)
{
    mEntries.reserve(files);
    mNames.reserve(files);
}

// Compares the entry with those of this batch, not with the planner's own list. A refused entry is
// left unmoved.
bool QEL_Para::ListedBatch::add(Listed&& entry)
{
    // The entries of a backup list have no backup id: name and copy tell a
    // duplicate.
    const size_t known = mNames.find(entry.hash, [&](size_t position) {
        // Positions are stored from 1 because 0 marks a free slot in the index. They also survive
        // a reallocation of mEntries, which pointers would not.
        const Listed& other = mEntries[position - 1];
        return other.copy == entry.copy && other.name == entry.name;
    });
    if (known != 0) {
        QEL_CString name;
        QEL_TRACE(DRAVIK_MIN, "file '" << narrowText(entry.name, name) << "' is already in the list");
        return false;
    }
    mEntries.push_back(std::move(entry));
    // After the push the vector's size is the new entry's position counted from 1.
    mNames.add(mEntries.back().hash, mEntries.size());
    const Listed& added = mEntries.back();
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "Current backup/inquire filelist : File '" << narrowText(added.name, name)
                                                                     << "', Size = " << added.size << " added of "
                                                                     << mPlanner.mFileList.size() + mEntries.size());
    return true;
}

// Appends the batch as one block, so the whole list is in size order afterwards if it was empty
// before. The batch ends up empty and can be filled again.
void QEL_Para::ListedBatch::place()
{
    if (mEntries.empty()) {
        return;
    }
    // Adding an entry puts it before every entry of its size or smaller, so
    // the list holds the largest first and entries of one size in reverse.
    struct Key {
        double size;
        size_t position;
    };
    std::vector<Key> order;
    order.reserve(mEntries.size());
    for (size_t i = 0; i < mEntries.size(); ++i) {
        order.push_back(Key{static_cast<double>(mEntries[i].size), i});
    }
    const bool bySize = mPlanner.orderedBySize();
    if (bySize) {
        std::sort(order.begin(), order.end(), [](const Key& left, const Key& right) {
            // Equal sizes put the later position first: sizes 5, 9, 5 give positions 1, 2, 0, the
            // same as adding them one by one. No two positions are equal, so the unstable
            // std::sort still gives one definite order.
            return left.size != right.size ? left.size > right.size : left.position > right.position;
        });
    }
    // Grows the index once for the whole batch instead of in steps.
    mPlanner.mFileNames.reserve(mPlanner.mFileNames.size() + mEntries.size());
    for (const Key& key : order) {
        const size_t hash = mEntries[key.position].hash;
        std::unique_ptr<Fileinfo> pEntry = entryOf(std::move(mEntries[key.position]));
        mPlanner.mFileNames.add(hash, pEntry.get());
        mPlanner.mFileList.push_back(std::move(pEntry));
    }
    // The size index is not filled here. The flag makes sizeOrderedPosition build it from the list
    // if a single file is added later, so a run without such additions is spared the work.
    mPlanner.mFirstOfSizeFromList = bySize;
    mEntries.clear();
    mNames.clear();
}

// Serves both ways of adding: into the batch when there is one, else straight into the planner's
// list. True means the file was new.
bool QEL_Para::listEntry(ListedBatch* pBatch, Listed&& entry)
{
    if (pBatch != nullptr) {
        return pBatch->add(std::move(entry));
    }
    std::unique_ptr<Fileinfo> pEntry = entryOf(std::move(entry));
    return addFileinfo(pEntry);
}

int32_t QEL_Para::addBackupFile(const QEL_WString& name, int64_t size, bool sizeGiven, int32_t count, double& total,
                                bool pipe)
{
    return listBackupFile(nullptr, name, size, sizeGiven, count, total, pipe);
}

// Lists a file once as copy 0, or for BRARCHIVE with redologs set once per copy from 1 up. With
// redologs 2, count 4 and size 100 the entries get index 5 and 6, total grows by 200 and 6 is
// returned. A duplicate uses up no number and adds no size.
int32_t QEL_Para::listBackupFile(ListedBatch* pBatch, const QEL_WString& name, int64_t size, bool sizeGiven,
                                 int32_t count, double& total, bool pipe)
{
    const bool copies = Parameter.redologs > 0 && Parameter.bi_caller == BRARCHIVE;
    const int32_t first = copies ? 1 : 0;
    const int32_t last = copies ? Parameter.redologs : 0;
    const size_t hash = NameHash()(name);
    for (int32_t copy = first; copy <= last; ++copy) {
        if (listEntry(pBatch, Listed{name, hash, size, Fileinfo::READY, count + 1, copy, pipe ? 1 : 0, sizeGiven})) {
            ++count;
            total += static_cast<double>(size);
        }
    }
    return count;
}

// Indexes given while listing follow arrival. This numbers from 1 in list order, so it belongs
// after the last addition or sort.
void QEL_Para::numberFileList()
{
    int32_t index = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        pEntry->index = ++index;
    }
}

// A restore looks at the list genrestorelist fills, so getnumfiles counts restore entries only
// once that has run.
QEL_Para::FileList& QEL_Para::getFileList()
{
    return Parameter.bi_function == RESTORE ? mRestoreList : mFileList;
}

int32_t QEL_Para::getnumfiles(int32_t state)
{
    QEL_TRACE(DRAVIK_MAX, "getnumfiles()");
    int32_t count = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : getFileList()) {
        if (pEntry->state == state) {
            ++count;
        }
    }
    return count;
}

int32_t QEL_Para::getnextinquirefiles(std::vector<Fileinfo>& items)
{
    items.clear();
    items.reserve(mFileList.size());
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        Fileinfo item;
        item.name = pEntry->name;
        item.target = pEntry->target;
        // #NULL marks a request without a particular backup id; the configured prefix is passed on
        // in its place.
        item.backupId = pEntry->backupId == QEL_WString(u"#NULL") ? Parameter.bid_prefix : pEntry->getBackupId();
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

// Keeps for each name the entries of the highest backup id, one per copy number. False means this
// id and copy are known, and pEntry stays with the caller. True leaves pEntry null, whether the
// entry was stored or was discarded because a higher id is known.
bool QEL_Para::addInquireinfo(std::unique_ptr<Fileinfo>& pEntry)
{
    if (!mInquireMap) {
        mInquireMap = std::make_unique<InquireMap>(static_cast<size_t>(std::max(mNumFiles, 1)) * 5);
    }
    std::vector<std::unique_ptr<Fileinfo>>& sameName = (*mInquireMap)[pEntry->name];
    const QEL_WString backupId = pEntry->getBackupId();
    for (const std::unique_ptr<Fileinfo>& pKnown : sameName) {
        if (pKnown->getBackupId() == backupId && pKnown->copy == pEntry->copy) {
            QEL_CString name;
            QEL_CString id;
            QEL_TRACE(DRAVIK_MIN, "file " << narrowText(pEntry->name, name) << " w/ BID " << narrowText(backupId, id)
                                          << " is already in the inquired list");
            // A further server reporting the same backup is noted on the entry already kept.
            pKnown->otherServers.push_back(pEntry->server);
            return false;
        }
    }
    // genrestorelist prefers the lowest copy number noted here, so all inquiry results have to be
    // in before it runs.
    mMinRedoLogCopies = std::min(mMinRedoLogCopies, pEntry->copy);
    mMaxRedoLogCopies = std::max(mMaxRedoLogCopies, pEntry->copy);
    QEL_TRACE(DRAVIK_MAX, "MinRedoLogCopies=" << mMinRedoLogCopies);
    QEL_TRACE(DRAVIK_MAX, "MaxRedoLogCopies=" << mMaxRedoLogCopies);
    for (auto it = sameName.begin(); it != sameName.end();) {
        // When id "B" arrives, entries of "A" are erased, entries of "B" are other copies and
        // stay, and a known "C" discards the new entry. The kept entries of a name share one id,
        // so nothing has been erased yet when the last case occurs.
        const int32_t order = (*it)->getBackupId().compareTo(backupId);
        if (order < 0) {
            it = sameName.erase(it);
        } else if (order > 0) {
            pEntry.reset();
            return true;
        } else {
            ++it;
        }
    }
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "adding file to list :" << narrowText(pEntry->name, name));
    sameName.push_back(std::move(pEntry));
    return true;
}

// The map keeps ownership, and a pointer ends with its entry when addInquireinfo replaces it by a
// higher id. An unknown name gives an empty vector.
std::vector<const Fileinfo*> QEL_Para::getInquired(const QEL_WString& name) const
{
    std::vector<const Fileinfo*> found;
    if (mInquireMap) {
        const auto it = mInquireMap->find(name);
        if (it != mInquireMap->end()) {
            for (const std::unique_ptr<Fileinfo>& pEntry : it->second) {
                found.push_back(pEntry.get());
            }
        }
    }
    return found;
}

// Works in two passes: the first copies the inquired entries of each requested file into the
// restore list, the second gives all copies of a name one index and picks one of them to restore.
// Copies are appended, so a list filled earlier is not replaced.
void QEL_Para::genrestorelist()
{
    mRestoreStartValid = false;
    mTotalSize = 0;
    if (!mInquireMap) {
        // With an empty map the loop below needs no special case: each requested file is simply
        // skipped.
        mInquireMap = std::make_unique<InquireMap>(47);
    }
    const QEL_WString any(u"#NULL");
    for (const std::unique_ptr<Fileinfo>& pRequested : mFileList) {
        const auto found = mInquireMap->find(pRequested->name);
        if (found == mInquireMap->end()) {
            continue;
        }
        const bool newest = pRequested->backupId == any;
        const QEL_WString wantedId = pRequested->getBackupId();
        for (const std::unique_ptr<Fileinfo>& pInquired : found->second) {
            // Without a wanted id all that the map holds for the name is taken, which
            // addInquireinfo has narrowed to the highest id.
            if (!newest && pInquired->getBackupId() != wantedId) {
                continue;
            }
            auto pCopy = std::make_unique<Fileinfo>(*pInquired);
            pCopy->target = pRequested->target;
            pCopy->state = Fileinfo::TO_RESTORE;
            pCopy->index = -1;
            pCopy->compressedSize = pRequested->compressedSize;
            mTotalSize += static_cast<double>(pCopy->size);
            mRestoreList.push_back(std::move(pCopy));
        }
    }
    std::unordered_map<QEL_WString, Fileinfo*, NameHash> chosen(
        static_cast<size_t>(static_cast<double>(mRestoreList.size()) * 1.3) + 1);
    int32_t next = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : mRestoreList) {
        auto it = chosen.find(pEntry->name);
        if (it != chosen.end()) {
            pEntry->index = it->second->index;
        } else {
            pEntry->index = ++next;
            it = chosen.emplace(pEntry->name, pEntry.get()).first;
        }
        // Say the lowest copy is 1. A file with copies 1 and 2 restores copy 1 and marks copy 2
        // OTHER_COPY. A file with copy 2 alone is marked OTHER_COPY at first but remains the
        // chosen entry of its name.
        if (pEntry->copy == mMinRedoLogCopies) {
            pEntry->state = Fileinfo::TO_RESTORE;
            it->second = pEntry.get();
        } else {
            pEntry->state = Fileinfo::OTHER_COPY;
        }
    }
    mTotalSize = 0;
    for (auto& [name, pEntry] : chosen) {
        // A name without the lowest copy falls back on the first entry met for it. The total
        // counts chosen entries alone, so further copies don't inflate it.
        if (pEntry->state == Fileinfo::OTHER_COPY) {
            pEntry->state = Fileinfo::TO_RESTORE;
        }
        mTotalSize += static_cast<double>(pEntry->size);
    }
}

// Asks the requested files rather than the restore list, so it can be called before
// genrestorelist. One target is enough.
bool QEL_Para::isRedirectedRestore()
{
    QEL_TRACE(DRAVIK_MAX, "isRedirectedRestore");
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (!pEntry->target.isEmpty()) {
            return true;
        }
    }
    return false;
}

void QEL_Para::printFailedFiles()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        // Files in these states are still waiting to be handed out; those marked FAILED are left
        // to reportMissingFiles.
        if (pEntry->state == Fileinfo::NEW || pEntry->state == Fileinfo::READY) {
            QEL_ResultLines::write(QEL_ResultLines::error(pEntry->name.toAscii()), QEL_ResultLines::Entry::LOG);
        }
    }
}

void QEL_Para::reportMissingFiles()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (pEntry->state == Fileinfo::FAILED) {
            send_perf_info(0, messageText(QEL_MsgString(1209, "VQM1209E", pEntry->name.data())));
        }
    }
}

// A given entry without a match is passed over. Backup ids are compared as stored, so the given
// entries need the raw field, which getnextbackupfiles copies into its items for this purpose.
void QEL_Para::setSessionForFiles(const Fileinfo* pEntries, int32_t count, int32_t session, const QEL_WString& server,
                                  const QEL_WString& mgmtClass)
{
    // Entries of the file list are unique by name, backup id and copy, so
    // each given entry marks at most one of them; the name index finds it
    // without a walk of the whole list for every stream.
    for (int32_t i = 0; i < count; ++i) {
        const Fileinfo& given = pEntries[i];
        Fileinfo* pEntry = mFileNames.find(NameHash()(given.name), [&](const Fileinfo* pKnown) {
            return pKnown->copy == given.copy && pKnown->name == given.name && pKnown->backupId == given.backupId;
        });
        if (pEntry != nullptr) {
            pEntry->server = server;
            pEntry->mgmtClass = mgmtClass;
            pEntry->session = session;
        }
    }
}
