#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/backup-basemessagehandler.h"

// One stream was stored: its files are saved, its server and class released,
// and the session's next stream sent; the last answer of the run ends it.
// Ignored once the stop message went out.
//
// Threading: the run's connection thread.
class Backup_OK_MessageHandler : public Backup_BaseMessageHandler {
public:
    static constexpr int32_t NUMBER = 205;
    explicit Backup_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Backup_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

private:
    int32_t handleReply(QEL_MessageBlock& block);
};
