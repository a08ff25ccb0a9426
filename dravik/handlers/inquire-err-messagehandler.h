#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/inquire-ok-messagehandler.h"

// An inquiry failed: as an answered one, but the return code stays.
//
// Threading: the run's connection thread.
class Inquire_Err_MessageHandler : public Inquire_OK_MessageHandler {
public:
    static constexpr int32_t NUMBER = 215;
    explicit Inquire_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Inquire_Err_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
};
