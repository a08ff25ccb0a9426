#pragma once

#include <memory>
#include <vector>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/planner/fileinfo.h"
#include "library/communication/qel-messagehandler.h"

class QEL_BackupMessage;

// Base of the handlers that drive a backup's streams: the run they share and
// the backup message of a stream. Its own handle is never meant to run and
// raises VQM9201E.
//
// Threading: the run's connection thread.
class Backup_BaseMessageHandler : public QEL_MessageHandler {
public:
    Backup_BaseMessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Backup_BaseMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
    virtual QEL_BackupMessage* createBackupMessage(const std::vector<Fileinfo>& records, const QEL_WString& server,
                                                   const QEL_WString& mgmtClass, const QEL_WString& backupId);

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
