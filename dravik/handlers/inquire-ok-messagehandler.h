#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/communication/qel-messagehandler.h"

// An inquiry answered: the next server is inquired, or the operation ends.
//
// Threading: the run's connection thread.
class Inquire_OK_MessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 213;
    explicit Inquire_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    ~Inquire_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

protected:
    Inquire_OK_MessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun);

protected:
    QEL_TrevleRun& run() const { return *mpcRun; }

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
