#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/backup-basemessagehandler.h"

// The data mover took its configuration: the operation's work starts (the
// backup's first stream per session, the first inquiry, deletion or password
// change). Ignored once the stop message went out.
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
    void doIncrementalBackup();
};
