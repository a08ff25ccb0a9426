/*
 * Writes the data blocks read from the head task of a restore line into a local file. The
 * constructor opens the target, start supplies the abort trigger and launches the thread, and run
 * then handles one block per call until read returns null. The line ends through abort in both
 * outcomes, with true for success and false from handleException.
 */
#include "common/handlers/qel-filerestoreservice.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

QEL_FileRestoreService::QEL_FileRestoreService(const QEL_WString& fileName,
                                               const QEL_CountedPointer<QEL_Task>& pcHeadTask,
                                               const FileAttributes& stored,
                                               const std::shared_ptr<QEL_Service::Policy>& pcPolicy,
                                               const QEL_FakeMode& fakeMode)
    : QEL_Service(pcPolicy),
      mpcHeadTask(pcHeadTask),
      mpcPolicy(pcPolicy)
{
    mpoDataFile = QEL_DataFile::createRestoreDataFile(fakeMode);
    if (mpoDataFile.get() == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), __LINE__));
    }
    QEL_TRACE(APPLICATION_MIN, "QEL_FileRestoreService::QEL_FileRestoreService() for " << fileName.toAscii().data());
    QEL_DataFile::PropertyTable& table = mpoDataFile->openForRestore(fileName, stored);
    // The properties go from the file to the head task here, so the line can take the target's
    // properties into account; a backup merges them the other way round.
    mpcHeadTask->getPropertyTable().addProperties(table);
}

QEL_FileRestoreService& QEL_FileRestoreService::operator=(const QEL_FileRestoreService& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FileRestoreService::~QEL_FileRestoreService()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_FileRestoreService::~QEL_FileRestoreService()");
}

void QEL_FileRestoreService::start(const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger)
{
    // Stored before the thread starts, so the service already holds the trigger when run is first
    // called.
    mpcAbortTrigger = pcAbortTrigger;
    startWithPolicy(mpcPolicy);
}

bool QEL_FileRestoreService::run()
{
    QEL_OnlyPointer<QEL_DataMessage> pMessage = mpcHeadTask->read();
    if (pMessage.get() != nullptr) {
        const QEL_DataBlock& block = pMessage->getDataBlock();
        // The length is the distance between the two pointers: a block whose data starts at offset
        // 100 and ends at offset 612 writes 512 bytes.
        mpoDataFile->write(block.getDataStart(), static_cast<uint32_t>(block.getDataEnd() - block.getDataStart()));
        return true;
    }
    QEL_TRACE(APPLICATION_MIN, "EOF reached");
    try {
        mpoDataFile->closeRestore();
    } catch (const QEL_ErrnoException& e) {
        // Attributes that cannot be set leave the file restored; a close
        // that failed does not.
        if (mpoDataFile->isFileOpen()) {
            throw;
        }
        QEL_TRACE(APPLICATION_MIN, e.getMessage().toAscii().data() << "\n ignored.");
    }
    mpcHeadTask->abort(true);
    return false;
}

bool QEL_FileRestoreService::handleException(QEL_Exception& exception)
{
    QEL_DefaultLog::log(exception.getMessage());
    mpcHeadTask->abort(false);
    return false;
}
