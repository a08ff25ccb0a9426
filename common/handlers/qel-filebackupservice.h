#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datafile.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-task.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/objinfo.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-service.h"

// Moves one local file into the head task of its backup line: one data
// message per block, numbered from 0, then closeBackup. The file is opened in
// the constructor (on the handler's thread), so the caller learns at once
// that it cannot be read; the attribute record the open fills is the file's
// entry in the session's creation information, stored with the object.
//
// Threading: constructed on the connector's thread, then run only on its own
// service thread, which alone uses the data file and the block counter. The
// service holds the session's abort trigger for its life, so a session whose
// services all vanished is aborted instead of waiting for data.
class QEL_FileBackupService : public QEL_Service {
public:
    QEL_FileBackupService(const QEL_WString& fileName, const QEL_CountedPointer<QEL_Task>& pcHeadTask,
                          uint32_t blockSize,
                          const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger,
                          const std::shared_ptr<QEL_Service::Policy>& pcPolicy,
                          const QEL_FileInformationMessage::Info& fileInformation, const QEL_FakeMode& fakeMode,
                          FileAttributes* pAttributes);
    QEL_FileBackupService(const QEL_FileBackupService&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_FileBackupService& operator=(const QEL_FileBackupService& other);
    ~QEL_FileBackupService() override;

    // One block, or at the end of the file its close and closeBackup.
    bool run() override;
    // Logged with the severity of its message; the line is aborted as failed.
    bool handleException(QEL_Exception& exception) override;

private:
    QEL_CountedPointer<QEL_Task> mpcHeadTask;
    uint32_t mBlockSize;
    QEL_OnlyPointer<QEL_DataFile> mpoDataFile;
    uint64_t mBlockCounter;
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> mpcAbortTrigger;
};
