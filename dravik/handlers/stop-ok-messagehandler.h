#pragma once

#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-returnchannel.h"

// The data mover stopped: the run's last message. It answers the init
// message, whose return channel it holds from the start of the run, with
// the operation's return code, once; a later stop reply finds the channel
// gone and does nothing.
//
// Threading: the run's connection thread.
class Stop_OK_MessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t NUMBER = 221;
    Stop_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    ~Stop_OK_MessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
    QEL_OnlyPointer<QEL_ReturnChannel> mpChannel;
};
