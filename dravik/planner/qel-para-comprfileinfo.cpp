#include "dravik/planner/qel-para.h"

#include "dravik/planner/qel-clientfilescope.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

// ---- compressed-file information ---------------------------------------------------------------------

void QEL_Para::loadCompressedFileInfo()
{
    {
        QEL_MutexLock lock(&getPlannerMutex());
        ComprFileInfo::List records;
        try {
            const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.compr_info.toAscii());
            records = ComprFileInfo::readCompressionInfoFile(Parameter.compr_info);
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(exception.getMessage());
        }
        for (std::unique_ptr<ComprFileInfo>& pRecord : records) {
            mComprFileList.push_back(std::move(pRecord));
        }
    }
    // The last record of a name wins, as a walk over all records would have it.
    std::unordered_map<QEL_WString, const ComprFileInfo*, NameHash> byName;
    for (const std::unique_ptr<ComprFileInfo>& pRecord : mComprFileList) {
        byName[QEL_WString(pRecord->getName())] = pRecord.get();
    }
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        const auto found = byName.find(pEntry->name);
        if (found != byName.end()) {
            pEntry->compressedSize = found->second->compressedSize;
            QEL_CString name;
            QEL_TRACE(DRAVIK_MAX, "filesize compressed for " << narrowText(pEntry->name, name) << " updated!");
        }
    }
}

void QEL_Para::sortfiles()
{
    // Inserting each entry before the first one whose compressed size is not
    // larger orders the list largest first and reverses entries of equal
    // size; a stable sort of the reversed list gives that order in n log n.
    mFileList.reverse();
    mFileList.sort([](const std::unique_ptr<Fileinfo>& pLeft, const std::unique_ptr<Fileinfo>& pRight) {
        return pLeft->compressedSize > pRight->compressedSize;
    });
    // The list is no longer in size order: what positions by size is void.
    mFirstOfSize.clear();
    mFirstOfSizeFromList = false;
    // So is where the walk for the next file starts.
    mSelectionStartValid = false;
}

void QEL_Para::saveCompressedFileInfo()
{
    if (mComprFileList.empty()) {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            addComprFileRecord(*pEntry);
        }
    } else {
        std::unordered_map<QEL_WString, std::vector<ComprFileInfo*>, NameHash> byName;
        for (const std::unique_ptr<ComprFileInfo>& pRecord : mComprFileList) {
            byName[QEL_WString(pRecord->getName())].push_back(pRecord.get());
        }
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            const auto found = byName.find(pEntry->name);
            if (found == byName.end()) {
                if (ComprFileInfo* pAdded = addComprFileRecord(*pEntry)) {
                    byName[pEntry->name].push_back(pAdded);
                }
                continue;
            }
            for (ComprFileInfo* pRecord : found->second) {
                pRecord->size = static_cast<double>(pEntry->size);
                pRecord->compressedSize = pEntry->compressedSize;
            }
        }
    }
    QEL_MutexLock lock(&getPlannerMutex());
    try {
        const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.compr_info.toAscii());
        ComprFileInfo::writeCompressedFileInfo(Parameter.compr_info, mComprFileList);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
    }
}

ComprFileInfo* QEL_Para::addComprFileRecord(const Fileinfo& entry)
{
    auto pRecord = std::make_unique<ComprFileInfo>();
    const QEL_CString name = entry.name.toAscii();
    if (!pRecord->setName(name)) {
        // The name field holds 256 characters; a longer name is left out
        // rather than cut into the name of another file.
        QEL_TRACE(DRAVIK_MIN, "file name too long for the compressed-file information, left out: " << name.data());
        return nullptr;
    }
    pRecord->size = static_cast<double>(entry.size);
    pRecord->compressedSize = entry.compressedSize;
    QEL_TRACE(DRAVIK_MAX, " file added to comprfiles list");
    QEL_TRACE(DRAVIK_MAX, "filename:" << name.data() << "\tsize: " << pRecord->size
                                      << "\tcompressed size: " << pRecord->compressedSize);
    mComprFileList.push_back(std::move(pRecord));
    return mComprFileList.back().get();
}
