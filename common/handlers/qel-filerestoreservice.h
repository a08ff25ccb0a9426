#pragma once

#include <memory>

#include "common/datamover/qel-datafile.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-task.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/objinfo.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-service.h"

// Moves the stream of one restore line from its head task into the local
// target: the target is opened or created in the constructor (on the
// handler's thread), every block written, and at the end of the data the file
// closed with its attributes and the line ended as a success.
//
// Threading: constructed and started on the connector's thread, then run only
// on its own service thread. The abort trigger is held from start on.
class QEL_FileRestoreService : public QEL_Service {
public:
    QEL_FileRestoreService(const QEL_WString& fileName, const QEL_CountedPointer<QEL_Task>& pcHeadTask,
                           const FileAttributes& stored, const std::shared_ptr<QEL_Service::Policy>& pcPolicy,
                           const QEL_FakeMode& fakeMode);
    QEL_FileRestoreService(const QEL_FileRestoreService&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_FileRestoreService& operator=(const QEL_FileRestoreService& other);
    ~QEL_FileRestoreService() override;

    void start(const QEL_CountedPointer<QEL_SessionManager::AbortTrigger>& pcAbortTrigger);
    bool run() override;
    bool handleException(QEL_Exception& exception) override;

private:
    QEL_CountedPointer<QEL_Task> mpcHeadTask;
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> mpcAbortTrigger;
    QEL_OnlyPointer<QEL_DataFile> mpoDataFile;
    std::shared_ptr<QEL_Service::Policy> mpcPolicy;
};
