#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// The data mover gave up: the operation ends.
//
// Threading: the run's connection thread.
class ErrorMessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 223;
    explicit ErrorMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~ErrorMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
