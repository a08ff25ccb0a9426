#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// A notice of an opened object; traced only.
//
// Threading: the run's connection thread.
class OpenMessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 231;
    explicit OpenMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~OpenMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
