#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/backup-basemessagehandler.h"

// One stream failed: its files are retried or failed by the planner, and the
// session's next files go out under the failed stream's index. Ignored once
// the stop message went out.
//
// Threading: the run's connection thread.
class Backup_Err_MessageHandler : public Backup_BaseMessageHandler {
public:
    static constexpr int32_t NUMBER = 207;
    explicit Backup_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Backup_Err_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

private:
    int32_t handleReply(QEL_MessageBlock& block);
};
