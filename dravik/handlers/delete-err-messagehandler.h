#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "dravik/handlers/delete-ok-messagehandler.h"

// A deletion failed: return code 2 and the next usable server, or the end.
//
// Threading: the run's connection thread.
class Delete_Err_MessageHandler : public Delete_OK_MessageHandler {
public:
    static constexpr int32_t NUMBER = 219;
    explicit Delete_Err_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Delete_Err_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
};
