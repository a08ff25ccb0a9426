#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// A notice of the data mover for the performance monitor.
//
// Threading: the run's connection thread.
class InfoMessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 239;
    explicit InfoMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~InfoMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
