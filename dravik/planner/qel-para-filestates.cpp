/*
 * Moves the entries of the file list through their states and derives the return code from where
 * they end. setfiles books the outcome of one stream on its entries, either retrying or failing
 * them after an error, and calc_rc turns what is still open into failures and sets mRc. Both find
 * the copies of a file by name through a cache built on first use, which holds plain pointers, so
 * the listed entries must outlive it. The id of the last failed library run is kept apart, for the
 * whole process, under its own mutex.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>

#include "common/profiles/qel-resultlines.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-mutexlock.h"

// ---- file states and the return code ----------------------------------------

namespace {

// The run id of the last failed library run, shared by every operation.
struct LastFailedSormiRun {
    QEL_Mutex mutex;
    QEL_WString runId;
};

LastFailedSormiRun& lastFailedSormiRun()
{
    // Allocated once and not freed, so a thread still running at process exit can't meet a
    // destroyed mutex. C++ makes the initialisation of the static itself thread-safe.
    static LastFailedSormiRun* pValue = new LastFailedSormiRun();
    return *pValue;
}

// Entries never handed out (NEW, READY) and those begun but not finished (STORING, RESTORING)
// count as failed here, just like FAILED itself. SAVED, RESTORED and OTHER_COPY_FAILED fall to the
// default.
bool failedAtEnd(int32_t state)
{
    switch (state) {
    case Fileinfo::NEW:
    case Fileinfo::NO_SESSION:
    case Fileinfo::FAILED:
    case Fileinfo::READY:
    case Fileinfo::STORING:
    case Fileinfo::TO_RESTORE:
    case Fileinfo::RESTORING:
        return true;
    default:
        return false;
    }
}

}  // namespace

void QEL_Para::setLastFailedSormiRunId(const QEL_WString& runId)
{
    LastFailedSormiRun& value = lastFailedSormiRun();
    QEL_MutexLock lock(&value.mutex);
    value.runId = runId;
}

QEL_WString QEL_Para::getLastFailedSormiRunId()
{
    LastFailedSormiRun& value = lastFailedSormiRun();
    QEL_MutexLock lock(&value.mutex);
    // The returned copy is made before the lock is released, so a concurrent set can't change it
    // halfway.
    return value.runId;
}

int32_t QEL_Para::getExitOnError() const
{
    // -1 means no limit, which a run without batch gets whatever exitonerror holds.
    return Parameter.batch != 0 ? Parameter.exitonerror : -1;
}

const QEL_Para::FileinfoCache& QEL_Para::fileinfoCacheIterator()
{
    if (!mFileinfoCache) {
        FileList& list = Parameter.bi_function == RESTORE ? mRestoreList : mFileList;
        // Asks for two buckets per entry and at least one: 3 entries give 6, an empty list gives
        // 1.
        mFileinfoCache = std::make_unique<FileinfoCache>(std::max<size_t>(1, list.size() * 2));
        for (const std::unique_ptr<Fileinfo>& pEntry : list) {
            mFileinfoCache->emplace(pEntry->name, pEntry.get());
        }
    }
    return *mFileinfoCache;
}

void QEL_Para::changeFileinfoStateFromTo(const QEL_DataKey& key, int32_t from, int32_t to)
{
    // Dropped on every call, even if no entry matches the name and state.
    mSelectionStartValid = false;
    if (to == Fileinfo::TO_RESTORE) {
        mRestoreStartValid = false;
    }
    const auto [first, last] = fileinfoCacheIterator().equal_range(key.getFileName());
    for (auto it = first; it != last; ++it) {
        if (it->second->state == from) {
            it->second->state = to;
        }
    }
}

// Returns how many entries were updated. server, mgmtClass and session come from the first of them
// and stay untouched if there is none. A stop for too many errors also returns 0.
int32_t QEL_Para::setfiles(int32_t stream, int32_t status, QEL_WString& server, QEL_WString& mgmtClass,
                           int32_t& session)
{
    // The stream's entries in list order: those handed to it, else every
    // entry of the list that names it.
    std::vector<Fileinfo*> entries;
    const auto handed = mStreamEntries.find(stream);
    if (handed != mStreamEntries.end()) {
        // The handed list is used up here, so a second call for the same stream falls back to the
        // search of the whole list.
        entries = std::move(handed->second);
        mStreamEntries.erase(handed);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Fileinfo* pLeft, const Fileinfo* pRight) { return pLeft->index < pRight->index; });
        // An entry handed over twice would otherwise be counted twice and lose two retries.
        // Repeats share one index, so the sort has brought them together.
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    } else {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            entries.push_back(pEntry.get());
        }
    }
    if (status == Fileinfo::READY) {
        // Retried entries are selectable again.
        mSelectionStartValid = false;
    }
    // The run's id, narrowed once for the result lines of the whole stream.
    const bool resultLines = status == Fileinfo::SAVED && Parameter.database_type == DB_TREVLE;
    const QEL_CString bid = resultLines ? Parameter.bid.toAscii() : QEL_CString();
    int32_t updated = 0;
    for (Fileinfo* pEntry : entries) {
        Fileinfo& entry = *pEntry;
        // Entries that already failed are final: going on would give back their disk use once
        // more.
        if (entry.stream != stream || entry.state == Fileinfo::NO_SESSION || entry.state == Fileinfo::FAILED) {
            continue;
        }
        decrementDiskUse(entry.disk);
        if (status == Fileinfo::READY) {
            const int32_t attempt = entry.retries;
            ++entry.retries;
            // With file_retries 2 and retries starting at 0, the first three errors find attempt
            // 0, 1 and 2 and make the entry READY again. The fourth finds 3, and 2 < 3 fails it.
            // File type 1 fails at its first error.
            if (Parameter.file_retries < attempt || entry.fileType == 1) {
                entry.state = Fileinfo::FAILED;
                QEL_DefaultLog::error(QEL_MsgString(1231, "VQM1231E", entry.name.data()));
                mRc = 2;
                sendErrorRecord(entry.name);
                ++mErrorCount;
                const int32_t limit = getExitOnError();
                // calc_rc goes before the stop message, so in a backup the entries still open are
                // failed and reported first. BRARCHIVE stops at the first failed file, whatever
                // the limit.
                if ((limit != -1 && mErrorCount >= limit) || Parameter.bi_caller == BRARCHIVE) {
                    calc_rc();
                    send_stop_msg(2);
                    return 0;
                }
            } else {
                QEL_DefaultLog::warning(QEL_MsgString(1208, "VQM1208W", entry.name.data(), entry.retries));
                entry.state = Fileinfo::READY;
            }
        } else if (status == Fileinfo::SAVED) {
            if (entry.state != Fileinfo::SAVED) {
                entry.state = Fileinfo::SAVED;
                if (resultLines) {
                    bool allSaved = true;
                    const auto [first, last] = fileinfoCacheIterator().equal_range(entry.name);
                    // The entry's own state is already set, so the line appears once, with the
                    // last copy. Of two copies, the first finds the other not yet SAVED and writes
                    // nothing.
                    for (auto it = first; it != last && allSaved; ++it) {
                        allSaved = it->second->state == Fileinfo::SAVED;
                    }
                    if (allSaved) {
                        QEL_ResultLines::write(QEL_ResultLines::saved(bid, entry.name.toAscii()),
                                               QEL_ResultLines::Entry::INFO);
                    }
                }
            }
        } else {
            entry.state = status;
        }
        if (updated == 0) {
            server = entry.server;
            mgmtClass = entry.mgmtClass;
            session = entry.session;
        }
        ++updated;
    }
    return updated;
}

// Restore leaves the verdict to finishRestore, backup judges the list, and other functions keep
// the mRc they have.
int32_t QEL_Para::calc_rc()
{
    if (Parameter.bi_function == RESTORE) {
        mRc = finishRestore() ? 0 : 2;
    } else if (Parameter.bi_function == BACKUP) {
        int32_t saved = 0;
        bool failed = false;
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            Fileinfo& entry = *pEntry;
            if (failedAtEnd(entry.state)) {
                // Entries in these two states keep them and get no second error record.
                if (entry.state != Fileinfo::NO_SESSION && entry.state != Fileinfo::FAILED) {
                    entry.state = Fileinfo::FAILED;
                    QEL_DefaultLog::error(QEL_MsgString(1230, "VQM1230E", entry.name.data()));
                    sendErrorRecord(entry.name);
                }
                const auto [first, last] = fileinfoCacheIterator().equal_range(entry.name);
                for (auto it = first; it != last; ++it) {
                    // One failed copy spoils the others, even a saved one. Such a copy met later
                    // in the loop is no longer counted as saved, but failed already decides the
                    // result.
                    if (it->second->copy != entry.copy) {
                        it->second->state = Fileinfo::OTHER_COPY_FAILED;
                    }
                }
                failed = true;
            } else if (entry.state == Fileinfo::SAVED || entry.state == Fileinfo::RESTORED) {
                ++saved;
            }
        }
        // 0 needs a list that isn't empty, no failure, and as many saved entries as mNumFiles: 4
        // saved of 5 give 2.
        mRc = (failed || mFileList.empty() || saved != mNumFiles) ? 2 : 0;
    }
    // Overrides only the return code; the states and error records set above stay.
    if (Parameter.database_type == DB_HANA) {
        mRc = 0;
    }
    return mRc;
}
