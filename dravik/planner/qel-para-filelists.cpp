#include "dravik/planner/qel-para.h"

#include <algorithm>

#include "common/profiles/qel-resultlines.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"

// ---- file entries and lists ---------------------------------------------------------------------------

bool QEL_Para::orderedBySize() const
{
    const int32_t function = Parameter.bi_function;
    return Parameter.bi_caller != BRARCHIVE && function != INQUIRE && function != INQUIRE_DETAIL &&
           function != DELETE && Parameter.database_type != DB_HANA;
}

QEL_Para::FileList::iterator QEL_Para::sizeOrderedPosition(double size)
{
    const auto found = mFirstOfSize.lower_bound(size);
    return found == mFirstOfSize.end() ? mFileList.end() : found->second;
}

bool QEL_Para::addFileinfo(std::unique_ptr<Fileinfo>& pEntry)
{
    std::vector<Fileinfo*>& sameName = mFileNames[pEntry->name];
    for (const Fileinfo* pKnown : sameName) {
        if (pKnown->sameFile(*pEntry)) {
            QEL_CString name;
            QEL_TRACE(DRAVIK_MIN, "file '" << narrowText(pEntry->name, name) << "' is already in the list");
            return false;
        }
    }
    Fileinfo* pAdded = pEntry.get();
    if (orderedBySize()) {
        const double size = static_cast<double>(pEntry->size);
        const FileList::iterator position = sizeOrderedPosition(size);
        mFirstOfSize[size] = mFileList.insert(position, std::move(pEntry));
    } else {
        mFileList.push_back(std::move(pEntry));
    }
    sameName.push_back(pAdded);
    // One line per added entry: the whole list after every addition would
    // make a traced run of many files write a trace of their square.
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "Current backup/inquire filelist : File '" << narrowText(pAdded->name, name)
                                                                     << "', Size = " << pAdded->size << " added of "
                                                                     << mFileList.size());
    return true;
}

int32_t QEL_Para::addBackupFile(const QEL_WString& name, int64_t size, bool sizeGiven, int32_t count, double& total,
                                bool pipe)
{
    const bool copies = Parameter.redologs > 0 && Parameter.bi_caller == BRARCHIVE;
    const int32_t first = copies ? 1 : 0;
    const int32_t last = copies ? Parameter.redologs : 0;
    for (int32_t copy = first; copy <= last; ++copy) {
        auto pEntry = std::make_unique<Fileinfo>();
        pEntry->name = name;
        pEntry->size = size;
        pEntry->sizeGiven = sizeGiven;
        pEntry->state = Fileinfo::READY;
        pEntry->index = count + 1;
        pEntry->copy = copy;
        pEntry->fileType = pipe ? 1 : 0;
        if (addFileinfo(pEntry)) {
            ++count;
            total += static_cast<double>(size);
        }
    }
    return count;
}

void QEL_Para::numberFileList()
{
    int32_t index = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        pEntry->index = ++index;
    }
}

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
        item.backupId = pEntry->backupId == QEL_WString(u"#NULL") ? Parameter.bid_prefix : pEntry->getBackupId();
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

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
            pKnown->otherServers.push_back(pEntry->server);
            return false;
        }
    }
    mMinRedoLogCopies = std::min(mMinRedoLogCopies, pEntry->copy);
    mMaxRedoLogCopies = std::max(mMaxRedoLogCopies, pEntry->copy);
    QEL_TRACE(DRAVIK_MAX, "MinRedoLogCopies=" << mMinRedoLogCopies);
    QEL_TRACE(DRAVIK_MAX, "MaxRedoLogCopies=" << mMaxRedoLogCopies);
    for (auto it = sameName.begin(); it != sameName.end();) {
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

void QEL_Para::genrestorelist()
{
    mRestoreStartValid = false;
    mTotalSize = 0;
    if (!mInquireMap) {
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
        if (pEntry->copy == mMinRedoLogCopies) {
            pEntry->state = Fileinfo::TO_RESTORE;
            it->second = pEntry.get();
        } else {
            pEntry->state = Fileinfo::OTHER_COPY;
        }
    }
    mTotalSize = 0;
    for (auto& [name, pEntry] : chosen) {
        if (pEntry->state == Fileinfo::OTHER_COPY) {
            pEntry->state = Fileinfo::TO_RESTORE;
        }
        mTotalSize += static_cast<double>(pEntry->size);
    }
}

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

void QEL_Para::setSessionForFiles(const Fileinfo* pEntries, int32_t count, int32_t session, const QEL_WString& server,
                                  const QEL_WString& mgmtClass)
{
    // Entries of the file list are unique by name, backup id and copy, so
    // each given entry marks at most one of them; the name index finds it
    // without a walk of the whole list for every stream.
    for (int32_t i = 0; i < count; ++i) {
        const Fileinfo& given = pEntries[i];
        const auto found = mFileNames.find(given.name);
        if (found == mFileNames.end()) {
            continue;
        }
        for (Fileinfo* pEntry : found->second) {
            if (pEntry->backupId == given.backupId && pEntry->copy == given.copy) {
                pEntry->server = server;
                pEntry->mgmtClass = mgmtClass;
                pEntry->session = session;
                break;
            }
        }
    }
}
