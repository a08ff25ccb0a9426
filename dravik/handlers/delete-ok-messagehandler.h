#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// A deletion done: return code 0 and the next configured server, or the end.
//
// Threading: the run's connection thread.
class Delete_OK_MessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 217;
    explicit Delete_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Delete_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    Delete_OK_MessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun);

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
