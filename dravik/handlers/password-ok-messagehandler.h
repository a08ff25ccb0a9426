#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// A password changed: the planner keeps the new one, and the next server's
// password is changed, or the operation ends.
//
// Threading: the run's connection thread.
class Password_OK_MessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 235;
    explicit Password_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Password_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
