/*
 * Reads a local file block by block and feeds the blocks to the head task of a backup line. The
 * constructor opens the file and prepares the allocator for its blocks, so run finds everything
 * ready. Each call of run moves one block and returns true to be called again; false ends the
 * service, after the end of the file or after handleException has aborted the line.
 */
#include "common/handlers/qel-filebackupservice.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

QEL_FileBackupService::QEL_FileBackupService(const QEL_WString& fileName,
                                             const QEL_CountedPointer<QEL_Task>& pcHeadTask, uint32_t blockSize,
                                             const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger,
                                             const std::shared_ptr<QEL_Service::Policy>& pcPolicy,
                                             const QEL_FileInformationMessage::Info& fileInformation,
                                             const QEL_FakeMode& fakeMode, FileAttributes* pAttributes)
    : QEL_Service(pcPolicy),
      mpcHeadTask(pcHeadTask),
      mBlockSize(blockSize),
      mBlockCounter(0),
      mpcAbortTrigger(pcAbortTrigger)
{
    mpoDataFile = QEL_DataFile::createBackupDataFile(fakeMode);
    if (mpoDataFile.get() == nullptr || pAttributes == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), __LINE__));
    }
    QEL_OnlyPointer<QEL_DataFile::MetaInfo> pMetaInfo =
        QEL_DataFile::MetaInfo::createBackupMetaInfo(fileInformation, fakeMode);
    // The file's own properties are joined with those of the head task and a performance property
    // before the allocator is created, because the allocator is derived from the finished table.
    QEL_DataFile::PropertyTable& table = mpoDataFile->openForBackup(fileName, *pAttributes, std::move(pMetaInfo));
    table.addProperties(mpcHeadTask->getPropertyTable());
    table.insert(mpcHeadTask->createPerfMonProperty());
    mpoDataFile->setAllocator(QEL_Task::createAllocator(table));
}

QEL_FileBackupService& QEL_FileBackupService::operator=(const QEL_FileBackupService& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FileBackupService::~QEL_FileBackupService() = default;

bool QEL_FileBackupService::run()
{
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mpoDataFile->readDataMessage(mBlockSize);
    if (pMessage.get() != nullptr) {
        // The 64-bit counter is split into its upper and lower 32 bits: block 5 becomes {0, 5},
        // and block 4294967296 becomes {1, 0}.
        pMessage->setSequence(dsStruct64_t{static_cast<uint32_t>(mBlockCounter >> 32),
                                           static_cast<uint32_t>(mBlockCounter & 0xFFFFFFFFu)});
        ++mBlockCounter;
        mpcHeadTask->write(std::move(pMessage));
        return true;
    }
    // The data is in the pipeline already; a failed close changes nothing.
    QEL_Task::ignoringFailure([this] { mpoDataFile->close(); });
    // Tells the line that no more data follows. When the very first read returns null, this is the
    // only call the head task gets from run.
    mpcHeadTask->closeBackup();
    return false;
}

bool QEL_FileBackupService::handleException(QEL_Exception& exception)
{
    QEL_DefaultLog::log(exception.getMessage());
    // The member is cleared before the abort, so the service no longer holds the task and a second
    // call finds null and does not abort again.
    QEL_CountedPointer<QEL_Task> head = mpcHeadTask;
    mpcHeadTask = QEL_CountedPointer<QEL_Task>();
    if (head.get() != nullptr) {
        head->abort(false);
    }
    return false;
}
