#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/backup-basemessagehandler.h"

// The data mover took its configuration: the operation's work starts (the
// backup's first stream per session, or the RMAN incremental backup of a
// full online BRBACKUP backup whose profile asks for one; the first
// inquiry, deletion or password change). Ignored once the stop message went
// out.
//
// Threading: the run's connection thread.
class Config_OK_MessageHandler : public Backup_BaseMessageHandler {
public:
    static constexpr int32_t NUMBER = 203;
    explicit Config_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Config_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
    void dobackup();
    void dorestore();
    // The data mover runs RMAN with the profile's incremental settings
    // against every usable server and class; its answer ends the run.
    // QEL_Exception 7554 when no catalogue password is stored.
    void doIncrementalBackup();

private:
    // The RMAN answer's handler shares the run.
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
