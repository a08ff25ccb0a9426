#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// A password change failed: return code 2 and the end; no further server.
//
// Threading: the run's connection thread.
class Password_Err_MessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 237;
    explicit Password_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Password_Err_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
